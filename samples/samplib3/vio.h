// The class vio of libsamplib3.so: an object that announces its construction and
// destruction on the screen, and writes text there. The screen is the controlling
// terminal, never standard output (see platform/vio.h).
#pragma once

class vio {
 public:
  // Writes "vio constructor called\r\n".
  vio();
  // Keeps the pointer (not a copy); writes "vio constructor called: NAME\r\n".
  explicit vio(const char* name);
  // Writes "vio destructor called", then ": NAME" for a named object, then "\r\n".
  ~vio();
  vio(const vio&) = delete;
  vio& operator=(const vio&) = delete;

  // Writes the text unchanged.
  void write(const char* text);

 private:
  const char* name_;
};
