#include "samples/samplib3/vio.h"

#include <string.h>

#include "platform/vio.h"

namespace {

void screen(const char* text) { platform::vio_write(text, strlen(text)); }

}  // namespace

vio::vio() : name_(nullptr) { screen("vio constructor called\r\n"); }

vio::vio(const char* name) : name_(name) {
  screen("vio constructor called: ");
  screen(name_);
  screen("\r\n");
}

vio::~vio() {
  screen("vio destructor called");
  if (name_) {
    screen(": ");
    screen(name_);
  }
  screen("\r\n");
}

void vio::write(const char* text) { screen(text); }

namespace {

// Built when the library is loaded, in this order; destroyed in the reverse order.
vio dll1("DLL1");
vio dll2("DLL2");

}  // namespace
