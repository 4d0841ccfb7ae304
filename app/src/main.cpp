/*
 * Creates the application and runs it with the command line.
 */
#include "ui/application.hpp"

int main(int argc, char* argv[]) {
  return orvale::app::runAsProgram(orvale::app::OrvaleApplication::create(), argc, argv);
}
