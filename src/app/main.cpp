/*
 * Prepares the process before the application object exists, then returns 0.
 */
#include "app/converter_app.h"
#include "platform/process_start.h"

int main(int argc, char** argv) {
  orvan::PrepareProcess();
  orvan::CConverterApp app(argc, argv);
  app.InitInstance();
  return 0;
}
