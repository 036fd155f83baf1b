// orvan-picture-decoder: decodes one picture for the converter, which
// starts it (see picture_child.h) under a limit on the address space.
#include "analysis/picture_child.h"
#include "platform/process_start.h"

int main(int argc, char** argv) {
  orvan::PrepareProcess();
  return orvan::RunPictureHelper(argc, argv);
}
