// The fast encoder: the same bytes as EncodePicture, from vector kernels over
// the candidates. It encodes the blocks a unit at a time, so that threads can
// share them out (the schedule is the conversion's, conversion/stages.h).
#pragma once

#include <cstdint>

#include "conversion/options.h"
#include "conversion/workspace.h"
#include "encoder/level_thresholds.h"

namespace orvan {

// The number of threads `requested` stands for: all hardware threads for 0
// or less.
int ResolveThreadCount(int requested);

// The workspace's tables (FastScratch, made on its first run) for this run's
// screen mode and the kernels of `target` (one of FastKernelTargets(); 0 for
// the best), with their grid index built from JKList. Their thresholds are
// built tile by tile by BuildFastTableTiles once the palette rows of a tile
// are known.
FastTables& PrepareFastTables(Workspace& ws, const ConversionOptions& options, int64_t target);

// The blocks in units of eight side by side on a file row; units of a row lie
// side by side, rows in file order.
int32_t FastUnitCount(PictureSize size);

// Encodes unit `unit` into its place in `screen` and returns the sum of its
// kept totals. Units are independent: any thread may encode any of them, in
// any order, once the tables are complete.
int64_t EncodeFastUnit(const Workspace& ws, const FastTables& tables, const uint8_t* source,
                       PictureSize size, const ConversionOptions& options, int32_t unit,
                       uint8_t* screen);

}  // namespace orvan
