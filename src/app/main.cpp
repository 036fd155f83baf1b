#include "app/converter_app.h"

int main(int argc, char** argv) {
  orvan::CConverterApp app(argc, argv);
  app.InitInstance();
  return 0;
}
