#pragma once
// Every message text the program shows, each written once. A "%1" stands for
// a file's full path or an extension, filled in with QString::arg; "%d" for a
// number, filled in with snprintf.

inline constexpr const char* kOutOfResources = "Out of system resources";
inline constexpr const char* kRowOutOfRange = "Scan line index out of range";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";
inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* kJpegError = "JPEG error #%d";
inline constexpr const char* kJpegTooManyScans =
    "JPEG file has too many scans for its picture size (refused at scan %d)";
inline constexpr const char* kCannotOpenFile = "Cannot open file %1";
inline constexpr const char* kNotARegularFile = "Cannot open file %1: it is not a regular file";
inline constexpr const char* kCannotCreateFile = "Cannot create file %1";
inline constexpr const char* kUnknownExtension = "Unknown picture file extension (.%1)";
inline constexpr const char* kUnsupportedClipboardFormat = "Unsupported clipboard format";
