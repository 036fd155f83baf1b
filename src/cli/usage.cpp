/*
 * Holds the wording of the command's help and of its usage errors. kDecodesPictures selects
 * between two versions of the usage and of the convert description, so that a build reading only
 * BMP does not advertise formats or fitting it lacks. The other texts do not depend on it.
 * UsageError puts a message in front of Usage() and returns the exit status for the caller to pass
 * on.
 */
#include "cli/usage.h"

#include "analysis/picture_decoder.h"
#include "cli/messages.h"
#include "cli/shown_text.h"

namespace orvan {

std::string Usage() {
  // This version leaves out --strict, --fit, --enlarge, --pixel-aspect, --lines, --background and
  // --memory-budget, and is not translated. An option that both builds take has to be edited in
  // both texts.
  if (!kDecodesPictures) {
    return "usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off]\n"
           "             [--encoder fast|reference] [--threads N] [--preview] [--scale N] "
           "[--stats]\n"
           "             [-o DIR|-] [-q|-v|--json] [-n] [--files-from LIST [-0]]\n"
           "             [--quality standard|best] [--weights R,G,B] [--dither STRENGTH]\n"
           "             [--palette-dots [--palette-in-image]]\n"
           "             [--brightness B] [--contrast C] [--saturation S] [--gamma G] [--sharpen "
           "A]\n"
           "             [--rom FILE.rom] [--disk FILE.dsk] [--basic] FILE...\n"
           "       orvan preview [--screen 12|10] [--scale N] [--palette FILE] [-o OUT.png] "
           "FILE...";
  }
  return Tr(
      "usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off]\n"
      "             [--encoder fast|reference] [--threads N] [--preview] [--scale N] [--stats]\n"
      "             [-o DIR|-] [--strict] [--fit contain|cover|stretch] [--enlarge]\n"
      "             [--pixel-aspect square|ntsc|pal|W:H] [--lines 212|192|424|384] [--background "
      "RRGGBB]\n"
      "             [-q|-v|--json] [-n] [--files-from LIST [-0]] [--memory-budget SIZE]\n"
      "             [--quality standard|best] [--weights R,G,B] [--dither STRENGTH]\n"
      "             [--palette-dots [--palette-in-image]]\n"
      "             [--brightness B] [--contrast C] [--saturation S] [--gamma G] [--sharpen A]\n"
      "             [--rom FILE.rom] [--disk FILE.dsk] [--basic] FILE...\n"
      "       orvan preview [--screen 12|10] [--scale N] [--palette FILE] [-o OUT.png] FILE...");
}

// On Windows the list of formats comes from kWindowsPictures and the sentence stays in English;
// elsewhere the formats are spelled out within the translated text, so a change to them belongs
// there.
std::string PicturesRead() {
#ifdef _WIN32
  return std::string(kWindowsPictures) +
         "; each gives FILE.s12 or FILE.s10; - reads one from standard input";
#else
  return Tr(
      "pictures (PNG, JPEG, GIF, WebP, TIFF, BMP); each gives FILE.s12 or FILE.s10; "
      "- reads one from standard input");
#endif
}

// The two texts promise different results: one build fits a picture to the screen, the other
// places a 24-bit BMP of at most 256 x 212 dots unchanged.
std::string ConvertDescription() {
  return kDecodesPictures ? Tr("Converts pictures (PNG, JPEG, GIF, WebP, TIFF, BMP) into MSX2+ "
                               "SCREEN 12 / SCREEN 10\n"
                               "(YJK) images, fitted to the screen.")
                          : std::string(
                                "Converts 24-bit BMP pictures of up to 256 x 212 dots into MSX2+ "
                                "SCREEN 12 /\n"
                                "SCREEN 10 (YJK) images, placed as they are: no other format is "
                                "read and\n"
                                "nothing is fitted.");
}

// Gives only the short form of preview; its --screen, --scale and --palette are left to its own
// help.
std::string ConvertFooter() {
  return Tr(
      "orvan preview FILE.s12|FILE.s10 [-o OUT.png] decodes a screen image into a PNG;\n"
      "'orvan preview --help' tells more.");
}

std::string PreviewDescription() {
  return Tr("Decodes SCREEN 12 / SCREEN 10 images into PNG pictures as the MSX2+ shows them.");
}

int UsageError(std::ostream& err, const std::string& text) {
  // Only the message passes through Shown: a newline inside it comes out as \n and cannot start a
  // second line, while the usage below needs its real line breaks.
  err << "orvan: " << Shown(text) << '\n'
      << Usage() << '\n'
      << Tr("Try 'orvan --help' for more.") << '\n';
  // The same status RunPreview gives for a misused -o, distinct from the 1 of a preview that
  // failed on a file.
  return 2;
}

}  // namespace orvan
