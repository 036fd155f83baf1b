// The converter core as the web page calls it: plain C functions over byte
// buffers in the module's memory, each returning an outcome code.
#pragma once

#include <cstdint>

extern "C" {

// Outcome codes; orvan_outcome_text gives the message of each.
enum OrvanOutcome {
  kOrvanFinished = 0,
  kOrvanCannotConvert = 1,  // not a picture the encoder takes
  kOrvanBadOptions = 2,     // an option outside the values the command line takes
  kOrvanCartridgeFull = 3,  // the pictures do not fit in a cartridge
  kOrvanDiskFull = 4,       // the pictures do not fit on a 720 KB disk
  kOrvanSameDiskName = 5,   // two images would have one name on the disk
};

// The command line's options of a conversion, as the int32_t array that
// orvan_convert_file and orvan_convert_pixels take, by these places (the
// strength of --dither goes beside it, as the number the command line reads).
enum OrvanOption {
  kOrvanIsS10 = 0,        // 1: --screen 10, 0: --screen 12
  kOrvanHalftone = 1,     // --halftone on (1) or off (0)
  kOrvanBsaveHeader = 2,  // --bsave on (1) or off (0)
  kOrvanThreads = 3,      // the threads the encoder may use (at least 1)
  kOrvanBest = 4,         // 1: --quality best, 0: --quality standard
  kOrvanWeightRed = 5,    // --weights R,G,B, each 1..16
  kOrvanWeightGreen = 6,
  kOrvanWeightBlue = 7,
  kOrvanOptionCount = 8,
};

// Says that a conversion on `threads` threads is likely to be asked within
// `milliseconds` (a click has begun, a file is being read): the core's kept
// threads watch for it meanwhile instead of sleeping, so that it does not
// wait for them to wake. They sleep again once it has come or the time is
// over. Changes nothing in any result.
void orvan_expect_conversion(int32_t threads, int32_t milliseconds);

// The largest screen image file: 212 lines behind a BSAVE header.
int32_t orvan_max_image_length(void);

// 1 when the file's bytes are a BMP the exact path takes as it is.
int orvan_accepts_file(const uint8_t* file, int32_t length);

// The same, and then the picture's size (w, h) and its dots as the encoder
// gets them: red, green, blue, top line first (room for 256 x 212 x 3
// bytes at `rgb`).
int orvan_accepted_dots(const uint8_t* file, int32_t length, int32_t size[2], uint8_t* rgb);

// The adjustments of a conversion, as the double array that
// orvan_convert_file and orvan_convert_pixels take, by these places: the
// numbers --brightness, --contrast, --saturation, --gamma and --sharpen read.
enum OrvanAdjustment {
  kOrvanBrightness = 0,
  kOrvanContrast = 1,
  kOrvanSaturation = 2,
  kOrvanGamma = 3,
  kOrvanSharpen = 4,
  kOrvanAdjustmentCount = 5,
};

// Converts a picture file's bytes exactly as the command line converts the
// same file with the same options (kOrvanOptionCount of them, see
// OrvanOption; `dither` 0..1 as --dither; `adjustments` as OrvanAdjustment,
// or null for none): the screen image file's bytes go to `image` (room for
// orvan_max_image_length() bytes), their count to *image_length.
int orvan_convert_file(const uint8_t* file, int32_t length, const int32_t* options, double dither,
                       const double* adjustments, uint8_t* image, int32_t* image_length);

// The same for a picture of w x h dots given as 8-bit red, green, blue, top
// line first; it is converted as the BMP holding the same dots would be.
int orvan_convert_pixels(const uint8_t* rgb, int32_t w, int32_t h, const int32_t* options,
                         double dither, const double* adjustments, uint8_t* image,
                         int32_t* image_length);

// The same for dots given as 8-bit red, green, blue and alpha as the file
// stores them (not premultiplied), top line first: laid over black as the
// command line lays a picture's partly transparent dots (alpha_flatten.h),
// then converted as orvan_convert_pixels converts.
int orvan_convert_rgba(const uint8_t* rgba, int32_t w, int32_t h, const int32_t* options,
                       double dither, const double* adjustments, uint8_t* image,
                       int32_t* image_length);

// Decodes a screen image file into 256 x h dots of red, green, blue, alpha
// (room for 256 x 212 x 4 bytes); returns h, or 0 when it is no screen image.
int32_t orvan_decode_image(const uint8_t* image, int32_t length, int is_s10, uint8_t* rgba);

// The message of an outcome (UTF-8, static).
const char* orvan_outcome_text(int outcome);

// Where the command line's fit (mode 0 contain, 1 cover, 2 stretch; square
// dots, 212 lines, never enlarged) puts a picture of source_w x source_h
// dots: plan[0] 1 when it is fitted (else it is taken as it is), then the
// size it is drawn at (w, h), its top left corner (x, y), the size of the
// picture the encoder gets (the whole screen when fitted) and the part of
// the source that is shown (crop x, y, w, h).
void orvan_plan_fit(int32_t source_w, int32_t source_h, int mode, int32_t plan[11]);

// The name the command line gives the image of `source_name` (UTF-8),
// written to `name` with its closing zero; returns its length without it, or
// -1 when `capacity` is too small.
int32_t orvan_image_name(const char* source_name, int is_s10, char* name, int32_t capacity);

// The room orvan_build_cartridge and orvan_build_disk may need for their
// medium: the largest cartridge (the disk is smaller).
int32_t orvan_max_medium_length(void);

// The command line's --rom of a batch: `count` screen images (the files the
// command line wrote, with or without the BSAVE header, all of the mode
// `is_s10`) one after the other in `images`, their lengths in `lengths`. The
// cartridge goes to `rom` (orvan_max_medium_length() bytes of room), its
// length to *rom_length.
int orvan_build_cartridge(const uint8_t* images, const int32_t* lengths, int32_t count, int is_s10,
                          uint8_t* rom, int32_t* rom_length);

// The command line's --disk of the same images, whose names (as
// orvan_image_name gives them, UTF-8) follow one another in `names`, each
// closed by a zero; the files are dated `when` (seconds since 1970, shown in
// the local time as the command line does).
int orvan_build_disk(const uint8_t* images, const int32_t* lengths, const char* names,
                     int32_t count, int is_s10, double when, uint8_t* disk, int32_t* disk_length);

// The 8.3 names MSX-DOS would give `count` images on a disk, by the rule of
// orvan_build_disk: `names` (UTF-8, as orvan_image_name gives them) follow
// one another, each closed by a zero, and so do the 8.3 names written to
// `disk_names` (room for 13 bytes a name). Returns the bytes written, or -1
// when two names would be the same on the disk or the room is too small.
int32_t orvan_disk_names(const char* names, int32_t count, char* disk_names, int32_t capacity);

// Why the command line refuses a file on its first bytes (`head`, up to 64
// KiB), in English as it gives it, written to `reason` with its closing
// zero: a file of no format it reads. Returns the reason's length, or 0 when
// the first bytes are those of a picture format.
int32_t orvan_refusal_reason(const uint8_t* head, int32_t head_length, char* reason,
                             int32_t capacity);

// The largest file the command line takes as a picture; past it, it gives
// the reason "too large" of its catalog.
int32_t orvan_max_picture_file_length(void);

// Interlaced pictures, as the command line's --lines 424 makes them: a frame
// of up to 424 lines encoded whole, its even lines written as page 0's image
// and its odd lines as page 1's.
//
// The room both pages' files take together.
int32_t orvan_max_frame_length(void);

// As orvan_accepted_dots, for the BMP the exact path takes as a frame (64 to
// 256 dots wide, 213 to 424 lines; room for 256 x 424 x 3 bytes at `rgb`).
int orvan_accepted_frame_dots(const uint8_t* file, int32_t length, int32_t size[2], uint8_t* rgb);

// As orvan_plan_fit, into a frame of `lines` lines (424 or 384), whose dots
// are half as tall.
void orvan_plan_frame_fit(int32_t source_w, int32_t source_h, int mode, int32_t lines,
                          int32_t plan[11]);

// As orvan_convert_file and orvan_convert_pixels with --lines 424: page 0's
// file, then page 1's right after it, go to `image` (room for
// orvan_max_frame_length() bytes), their lengths to page_lengths[0] and [1].
int orvan_convert_frame_file(const uint8_t* file, int32_t length, const int32_t* options,
                             double dither, const double* adjustments, uint8_t* image,
                             int32_t page_lengths[2]);
int orvan_convert_frame_pixels(const uint8_t* rgb, int32_t w, int32_t h, const int32_t* options,
                               double dither, const double* adjustments, uint8_t* image,
                               int32_t page_lengths[2]);
// And as orvan_convert_rgba: the dots laid over black, then as
// orvan_convert_frame_pixels.
int orvan_convert_frame_rgba(const uint8_t* rgba, int32_t w, int32_t h, const int32_t* options,
                             double dither, const double* adjustments, uint8_t* image,
                             int32_t page_lengths[2]);

// The frame the two pages show together, 256 x h dots of red, green, blue,
// alpha (room for 256 x 424 x 4 bytes): page 0's lines on the even lines.
// Returns h, or 0 when they are no frame's pages.
int32_t orvan_decode_frame(const uint8_t* page0, int32_t length0, const uint8_t* page1,
                           int32_t length1, int is_s10, uint8_t* rgba);

// As orvan_build_cartridge and orvan_build_disk for `count` interlaced
// pictures: `images` holds 2 x count files, each picture's page 0 and then
// its page 1, and `names` their 2 x count names.
int orvan_build_frame_cartridge(const uint8_t* images, const int32_t* lengths, int32_t count,
                                int is_s10, uint8_t* rom, int32_t* rom_length);
int orvan_build_frame_disk(const uint8_t* images, const int32_t* lengths, const char* names,
                           int32_t count, int is_s10, double when, uint8_t* disk,
                           int32_t* disk_length);

}  // extern "C"
