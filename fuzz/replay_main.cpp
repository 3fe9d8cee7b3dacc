// Runs a libFuzzer entry point over saved inputs without libFuzzer, so the
// ordinary and sanitizer builds check that every seed and every earlier
// finding still decodes or fails cleanly. Each argument is a file or a folder
// whose files (not hidden ones, not recursively) are all replayed; a missing
// argument is an error, so a moved corpus cannot pass unnoticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path& path, std::vector<fs::path>& inputs) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) {
        std::cerr << "no such file or folder: " << path.string() << '\n';
        return false;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

// The bytes go to a heap block of exactly their size, as libFuzzer passes
// them, so that AddressSanitizer reports a read even one byte past the end.
bool read(const fs::path& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<char> read(std::istreambuf_iterator<char>(in), {});
    size = read.size();
    bytes = std::make_unique<std::uint8_t[]>(size);
    std::copy(read.begin(), read.end(), bytes.get());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE-OR-FOLDER...\n";
        return 2;
    }
    std::vector<fs::path> inputs;
    bool ok = true;
    for (int i = 1; i < argc; ++i) ok = collect(argv[i], inputs) && ok;
    if (!ok) return 2;

    for (const fs::path& input : inputs) {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        if (!read(input, bytes, size)) {
            std::cerr << "cannot read " << input.string() << '\n';
            return 2;
        }
        // Named first, so that a crash report says which input caused it.
        std::cout << input.string() << " (" << size << " bytes)" << std::endl;
        LLVMFuzzerTestOneInput(bytes.get(), size);
    }
    std::cout << inputs.size() << " inputs replayed\n";
    return 0;
}
