#include "ui/application.hpp"

int main(int argc, char* argv[]) {
  auto application = orvale::app::OrvaleApplication::create();
  return application->run(argc, argv);
}
