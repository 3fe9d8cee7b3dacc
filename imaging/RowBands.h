#pragma once
// Work over the rows of a picture, split into bands that threads of Qt's
// global pool take, the calling thread among them. The caller never waits
// for a pool thread to become free: it takes every band nobody has taken
// yet, and waits only for bands already under way. So a pool busy with long
// work (encoding a copied picture, say) slows this down but never holds it
// up, and the window's thread can use it to paint.
#include <functional>

// Calls work(first, last) for consecutive bands [first, last) that cover
// rows 0 … rows − 1, each at least minBandRows rows (but the last), on up to
// as many threads as the pool has; returns once every band is done. With
// too few rows for two bands it runs on the calling thread alone. `work`
// must not throw.
void forEachRowBand(int rows, int minBandRows, const std::function<void(int first, int last)>& work);
