// Shared memory (DosAllocSharedMem, DosGetSharedMem, DosFreeMem) over POSIX shared
// memory objects.
//
// Every object is created owner-only (mode 0600) and is refused when it belongs to
// another user or others may open it. Shared memory that processes hand each other by
// address is mapped at the same address in every process: object number N always
// lies at shared_object_address(N), in a range kept for it far from where the system
// places anything. A process keeps its access to an object until it frees it, and the
// memory lives while any process still has access, as on OS/2.
//
// Also here: a lock on an open object that the kernel releases when the holding
// process ends, and the identity of a process that tells a live process from a later
// one with the same number.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Number of distinct addresses; object numbers wrap around after this many.
inline constexpr std::uint32_t shared_object_positions = sizeof(void*) == 8 ? 4096 : 128;
// Room at each address: the largest object that can be placed there.
inline constexpr std::size_t shared_object_spacing = 0x400000;

// A shared object name ("/" and letters, digits, ".", "-", "_") made of `base`, which
// must consist of such characters; false when it does not.
bool valid_shared_name(const std::string& base);

// Opens the object `name`, creating it zero-filled with `size` bytes when it does not
// exist, and maps it read-write at an address the system picks. *created tells
// whether this call made it. Returns the mapping and its descriptor in *fd, or
// nullptr with errno set (EACCES for an object owned by another user or open to others).
void* open_shared_table(const std::string& name, std::size_t size, bool* created, int* fd);
// Unmaps and closes what open_shared_table gave.
void close_shared_table(void* table, std::size_t size, int fd);
// Removes the name of an object; processes that have it mapped keep their memory.
void remove_shared_name(const std::string& name);

// The address at which object number `number` is mapped in every process.
void* shared_object_address(std::uint32_t number);

// Creates object `name` (it must not exist) of `size` bytes and maps it read-write at
// the address of `number`. Returns 0 or an errno value.
int allocate_shared_object(const std::string& name, std::uint32_t number, std::size_t size);
// Maps the existing object `name` read-write at the address of `number`, replacing a
// mapping this process still holds there of an earlier object with that address.
// Returns 0 or an errno value.
int get_shared_object(const std::string& name, std::uint32_t number, std::size_t size);
// Removes the object's name and this process's mapping of it. Returns 0 or an errno.
int free_shared_object(const std::string& name, std::uint32_t number);
// Whether this process has object `number` mapped.
bool shared_object_mapped(std::uint32_t number);

// An exclusive lock on an open object, waited for; the kernel releases it when the
// process ends. One holder per process: threads must exclude each other themselves.
void lock_shared_table(int fd);
void unlock_shared_table(int fd);

// A process as it is now: its number and the time it started, so that a number the
// system has given to a later process is not taken for the one that ended.
struct process_identity {
  std::int32_t pid = 0;
  std::uint64_t start = 0;
};
process_identity current_process_identity();
bool process_is_alive(const process_identity& who);

}  // namespace platform
