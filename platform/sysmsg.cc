#include "platform/sysmsg.h"

#include <cstdio>

namespace platform {

namespace {

struct message_row {
  long number;
  const char* text;
};

// Ordered by number.
constexpr message_row messages[] = {
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "Incorrect internal file identifier."},
    {8, "There is not enough memory available to process this command."},
    {12, "The access code is not valid."},
    {13, "The data is not correct."},
    {15, "The system cannot find the drive specified."},
    {16, "The directory cannot be removed."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The drive is not ready."},
    {26, "The specified disk or diskette cannot be accessed."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {36, "The system has detected an overflow in the sharing buffer."},
    {80, "The file already exists."},
    {82, "The directory or file cannot be created."},
    {87, "The parameter is incorrect."},
    {95, "A system call has been interrupted."},
    {108, "The disk is in use or locked by another process."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {123, "A file name or volume label contains an incorrect character."},
    {191, "The system cannot run the program because it does not contain a valid signature."},
    {192, "The system cannot run the program because it is marked as not valid."},
    {193, "The system cannot run the program because it is not a valid executable file."},
    {206, "The file name or extension is greater than 8.3 characters."},
    {303, "The specified process identifier does not exist."},
    {460, "The specified session identifier is not valid."},
};

}  // namespace

bool system_message(long number, std::string& text) {
  for (const message_row& row : messages) {
    if (row.number == number) {
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "SYS%04ld: ", number);
      text = prefix;
      text += row.text;
      return true;
    }
    if (row.number > number) break;
  }
  return false;
}

}  // namespace platform
