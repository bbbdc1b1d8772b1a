// libsegshare.so: the System V shared memory calls over one table that every process
// loading the library maps.
//
// The table is one shared object, owner-only, named "/segshare-UID" (the environment
// variable SEGSHARE_NAME names another, of letters, digits, ".", "-" and "_"), so all
// processes of a user share their segments. Each segment is a shared object of its own,
// mapped at the same address in every process (platform/sharedmem.h).
//
// A process that dies must not break the table for the others:
//  - The byte lock is only ever set while this process also holds a kernel lock on the
//    table object, which the kernel drops when the holder dies. Whoever takes the
//    kernel lock next finds the byte still set, and so knows that the holder died
//    inside the lock: it frees the slots that were left being created.
//  - Every loading process is recorded with its identity (number and start time), and
//    each records its own attaches per slot. Before the attach counts decide anything
//    (removal, status, the first load), records of processes that have ended are
//    swept: their attaches leave the counts, and so does their load. A segment removed
//    while attached goes when its last attach does, also when that is a process ending.
//  - A detach takes back one of this process's own attaches, so a process cannot lower
//    the count for attaches it never made.
#include "os2tools/segshare/segshare.h"

#include <unistd.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/sharedmem.h"

// The library's description record.
__attribute__((used)) static const char description_record[] = "SEGSHARE (shared memory) library";

namespace {

constexpr int slot_count = 128;
constexpr int process_count = 256;
constexpr std::uint32_t largest_segment = 0x3FA000;

constexpr int e_noent = -2, e_nomem = -12, e_acces = -13, e_fault = -14, e_exist = -17,
              e_inval = -22, e_nospc = -28, e_idrm = -43;

enum : std::uint8_t { slot_free = 0, slot_creating = 1, slot_used = 2 };

struct descriptor {
  std::int32_t key;
  std::uint32_t uid, gid, cuid, cgid;
  std::uint32_t mode;
  std::uint16_t seq;
  std::uint32_t segsz;
  std::uint32_t atime, dtime, ctime;
  std::uint16_t cpid, lpid;
  std::atomic<std::uint16_t> nattch;
  std::uint64_t base;
  std::uint32_t number;         // the shared object's number: its name and address
  std::uint8_t remove_pending;  // removed while attached: goes with the last detach
};

struct loaded_process {
  platform::process_identity who;  // pid 0: a free record
  std::atomic<std::uint16_t> attaches[slot_count];
};

// Everything shared. A zero-filled object is a valid table: every slot free.
struct table {
  std::atomic<std::uint8_t> lock;
  std::atomic<std::uint8_t> name_removed;  // the last unload removed the name: open again
  std::atomic<std::uint8_t> state[slot_count];
  descriptor segs[slot_count];
  std::atomic<std::int32_t> highest;
  std::uint16_t sequence;
  std::uint32_t attach_count;
  std::uint32_t next_number;
  loaded_process processes[process_count];
};

struct library {
  table* t = nullptr;
  int fd = -1;
  std::string name;
  int me = -1;  // this process's record, -1 when none could be had
  std::mutex threads;
};
library lib;

void trace(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

std::uint32_t now() { return static_cast<std::uint32_t>(std::time(nullptr)); }
std::uint16_t own_pid() { return static_cast<std::uint16_t>(getpid()); }

std::string object_name(std::uint32_t number) { return lib.name + "." + std::to_string(number); }

int killseg(int slot);

// Frees what a holder that died inside the lock left half made.
void repair_after_dead_holder() {
  for (int i = 0; i < slot_count; ++i) {
    if (lib.t->state[i] != slot_creating) continue;
    platform::remove_shared_name(object_name(lib.t->segs[i].number));
    lib.t->state[i] = slot_free;
  }
}

void lock() {
  lib.threads.lock();
  platform::lock_shared_table(lib.fd);
  if (lib.t->lock.exchange(1) == 1) repair_after_dead_holder();
}

void unlock() {
  lib.t->lock.store(0);
  platform::unlock_shared_table(lib.fd);
  lib.threads.unlock();
}

// Takes one attach of process record `p` off slot `slot`'s count (all of them when
// `all`), removing the segment when it was removed while attached and no attach is left.
// The lock is held.
void drop_attaches(int p, int slot, bool all) {
  loaded_process& rec = lib.t->processes[p];
  std::uint16_t mine = rec.attaches[slot];
  if (mine == 0) return;
  std::uint16_t take = all ? mine : 1;
  rec.attaches[slot] -= take;
  descriptor& d = lib.t->segs[slot];
  std::uint16_t n = d.nattch;
  d.nattch = n > take ? static_cast<std::uint16_t>(n - take) : 0;
  if (d.nattch == 0 && d.remove_pending && lib.t->state[slot] == slot_used) killseg(slot);
}

// Forgets processes that have ended. The lock is held.
void sweep_ended_processes() {
  for (int p = 0; p < process_count; ++p) {
    loaded_process& rec = lib.t->processes[p];
    if (rec.who.pid == 0 || p == lib.me || platform::process_is_alive(rec.who)) continue;
    for (int s = 0; s < slot_count; ++s) drop_attaches(p, s, true);
    rec.who = {};
    if (lib.t->attach_count > 0) --lib.t->attach_count;
  }
}

void register_process() {
  lib.me = -1;
  for (int p = 0; p < process_count; ++p) {
    loaded_process& rec = lib.t->processes[p];
    if (rec.who.pid != 0) continue;
    rec.who = platform::current_process_identity();
    for (auto& a : rec.attaches) a = 0;
    lib.me = p;
    break;
  }
}

bool in_use(int slot) { return lib.t->state[slot] == slot_used; }

// Waits (by taking and releasing the lock) while a slot is being created.
void wait_while_created(int slot) {
  while (lib.t->state[slot] == slot_creating) {
    lock();
    trace("findkey()\n");
    unlock();
  }
}

int ipcperms(const descriptor& d, int flag) {
  int requested = (flag | flag >> 3 | flag >> 6) & 7;
  int granted = static_cast<int>(d.mode >> 6) & 7;
  return (requested & ~granted) == 0 ? 0 : e_acces;
}

int findkey(std::int32_t key) {
  for (int i = 0; i <= lib.t->highest; ++i) {
    wait_while_created(i);
    if (in_use(i) && lib.t->segs[i].key == key) return i;
  }
  return -1;
}

int identifier(int slot) { return slot + slot_count * lib.t->segs[slot].seq; }

// A new segment. With a key, one that another process made meanwhile is taken
// instead: *existing is set to its slot.
int newseg(std::int32_t key, int flags, int size, int* existing) {
  if (size < 1) return e_inval;
  lock();
  if (key != 0) {
    for (int i = 0; i <= lib.t->highest; ++i) {
      if (in_use(i) && lib.t->segs[i].key == key) {
        unlock();
        *existing = i;
        return 0;
      }
    }
  }
  int slot = -1;
  for (int i = 0; i < slot_count && slot < 0; ++i)
    if (lib.t->state[i] == slot_free) slot = i;
  if (slot < 0) {
    unlock();
    return e_nospc;
  }
  lib.t->state[slot] = slot_creating;
  // A number whose address no segment in the table holds.
  std::uint32_t number;
  for (bool clash = true; clash;) {
    number = ++lib.t->next_number;
    if (number == 0) continue;
    clash = false;
    for (int i = 0; i < slot_count; ++i)
      if (i != slot && in_use(i) &&
          lib.t->segs[i].number % platform::shared_object_positions ==
              number % platform::shared_object_positions)
        clash = true;
  }
  descriptor& d = lib.t->segs[slot];
  d.number = number;
  if (platform::allocate_shared_object(object_name(number), number,
                                       static_cast<std::size_t>(size)) != 0) {
    lib.t->state[slot] = slot_free;
    unlock();
    return e_nomem;
  }
  trace("DosAllocSharedMem() successful\n");
  d.key = key;
  d.mode = static_cast<std::uint32_t>(flags);
  d.uid = d.gid = d.cuid = d.cgid = 0;
  d.seq = lib.t->sequence;
  d.segsz = static_cast<std::uint32_t>(size);
  d.cpid = own_pid();
  d.nattch = 0;
  d.lpid = 0;
  d.atime = d.dtime = 0;
  d.ctime = now();
  d.base = reinterpret_cast<std::uintptr_t>(platform::shared_object_address(number));
  d.remove_pending = 0;
  if (slot > lib.t->highest) lib.t->highest = slot;
  lib.t->state[slot] = slot_used;
  int id = identifier(slot);
  unlock();
  trace("newseg() successful\n");
  return id;
}

// Removes a segment. The lock is held.
int killseg(int slot) {
  if (!in_use(slot)) return e_fault;
  descriptor& d = lib.t->segs[slot];
  ++d.seq;
  ++lib.t->sequence;
  lib.t->state[slot] = slot_free;
  if (slot == lib.t->highest && slot != 0) {
    int h = slot;
    while (h > 0 && lib.t->state[h] == slot_free) --h;
    lib.t->highest = h;
  }
  for (loaded_process& rec : lib.t->processes) rec.attaches[slot] = 0;
  if (d.base == 0) return e_fault;
  if (platform::free_shared_object(object_name(d.number), d.number) != 0)
    trace("DosFreeMem() failed\n");
  else
    trace("DosFreeMem() successful\n");
  trace("killseg() successful");
  return 0;
}

void put(unsigned char* record, int at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) record[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void fill_status(const descriptor& d, void* out) {
  unsigned char r[56] = {};
  put(r, 0, static_cast<std::uint32_t>(d.key), 4);
  put(r, 4, d.uid, 4);
  put(r, 8, d.gid, 4);
  put(r, 12, d.cuid, 4);
  put(r, 16, d.cgid, 4);
  put(r, 20, d.mode, 4);
  put(r, 24, d.seq, 2);
  put(r, 28, d.segsz, 4);
  put(r, 32, d.atime, 4);
  put(r, 36, d.dtime, 4);
  put(r, 40, d.ctime, 4);
  put(r, 44, d.cpid, 2);
  put(r, 46, d.lpid, 2);
  put(r, 48, d.nattch, 2);
  std::memcpy(out, r, sizeof r);
}

void* error_address(int e) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(e)); }

// Opens the table, registers this process and, for the first one, starts the table.
void load() {
  const char* chosen = std::getenv("SEGSHARE_NAME");
  std::string base = chosen && platform::valid_shared_name(chosen)
                         ? std::string(chosen)
                         : "segshare-" + std::to_string(static_cast<unsigned long>(geteuid()));
  lib.name = "/" + base;
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool created = false;
    void* mem = platform::open_shared_table(lib.name, sizeof(table), &created, &lib.fd);
    if (!mem) return;
    lib.t = static_cast<table*>(mem);
    lock();
    if (!lib.t->name_removed) break;
    unlock();
    platform::close_shared_table(mem, sizeof(table), lib.fd);
    lib.t = nullptr;
  }
  if (!lib.t) return;
  sweep_ended_processes();
  register_process();
  if (lib.t->attach_count++ == 0) {
    trace("segshare_init()\n");
    // Segments of processes that all ended without unloading go now.
    for (int i = 0; i < slot_count; ++i) {
      if (lib.t->state[i] != slot_free)
        platform::remove_shared_name(object_name(lib.t->segs[i].number));
      lib.t->state[i] = slot_free;
    }
    lib.t->highest = 0;
  }
  unlock();
}

void unload() {
  if (!lib.t) return;
  lock();
  if (lib.me >= 0) {
    for (int s = 0; s < slot_count; ++s) drop_attaches(lib.me, s, true);
    lib.t->processes[lib.me].who = {};
    lib.me = -1;
  }
  if (lib.t->attach_count > 0 && --lib.t->attach_count == 0) {
    trace("segshare_done()\n");
    for (int i = 0; i < slot_count; ++i)
      if (in_use(i)) killseg(i);
    lib.t->name_removed = 1;
    platform::remove_shared_name(lib.name);
  }
  unlock();
  platform::close_shared_table(lib.t, sizeof(table), lib.fd);
  lib.t = nullptr;
}

// A child made by fork loads the library anew: it gets a lock description and a
// record of its own.
void before_fork() { lib.threads.lock(); }
void after_fork_parent() { lib.threads.unlock(); }
void after_fork_child() {
  lib.threads.unlock();
  if (!lib.t) return;
  bool created = false;
  int fd = -1;
  void* mem = platform::open_shared_table(lib.name, sizeof(table), &created, &fd);
  if (!mem) {
    lib.t = nullptr;
    lib.me = -1;
    return;
  }
  platform::close_shared_table(lib.t, sizeof(table), lib.fd);
  lib.t = static_cast<table*>(mem);
  lib.fd = fd;
  lock();
  register_process();
  ++lib.t->attach_count;
  unlock();
}

// Load and unload of the library: an object made after `lib` (in this file's order),
// and so destroyed before it.
struct load_and_unload {
  load_and_unload() {
    load();
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);
  }
  ~load_and_unload() { unload(); }
} bookkeeping;

}  // namespace

extern "C" {

int shmget(int key, int size, int flags) {
  if (!lib.t) return e_nomem;
  if (static_cast<std::uint32_t>(size) > largest_segment) return e_inval;
  int slot = -1;
  if (key != 0) slot = findkey(key);
  if (slot < 0) {
    if (key != 0 && !(flags & SEGSHARE_IPC_CREAT)) return e_noent;
    int existing = -1;
    int rc = newseg(key, flags, size, &existing);
    if (existing < 0) return rc;
    slot = existing;
  }
  const descriptor& d = lib.t->segs[slot];
  if ((flags & SEGSHARE_IPC_CREAT) && (flags & SEGSHARE_IPC_EXCL)) return e_exist;
  if (d.segsz < static_cast<std::uint32_t>(size)) return e_inval;
  if (int rc = ipcperms(d, flags)) return rc;
  trace("shmget() successful");
  return identifier(slot);
}

void* shmat(int id, const void* address, int flags) {
  if (!lib.t) return error_address(e_nomem);
  if (id < 0) return error_address(e_inval);
  int slot = id % slot_count;
  if (!in_use(slot) || address != nullptr) return error_address(e_inval);
  trace("shmat() 1 ...\n");
  descriptor& d = lib.t->segs[slot];
  if (ipcperms(d, (flags & SEGSHARE_SHM_RDONLY) ? 0444 : 0666) != 0) return error_address(e_acces);
  if (id / slot_count != d.seq) return error_address(e_idrm);
  trace("shmat() 2 ...\n");
  ++d.nattch;
  if (lib.me >= 0) ++lib.t->processes[lib.me].attaches[slot];
  d.lpid = own_pid();
  d.atime = now();
  if (platform::get_shared_object(object_name(d.number), d.number, d.segsz) != 0) {
    // The attach did not happen: it must not stay counted.
    if (lib.me >= 0) --lib.t->processes[lib.me].attaches[slot];
    --d.nattch;
    trace("DosGetSharedMem() failed\n");
    return error_address(e_fault);
  }
  trace("DosGetSharedMem() successful\n");
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(d.base));
}

int shmdt(const void* address) {
  if (!lib.t) return -1;
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (int i = 0; i <= lib.t->highest; ++i) {
    wait_while_created(i);
    if (!in_use(i)) continue;
    const descriptor& d = lib.t->segs[i];
    if (d.base <= a && a <= d.base + d.segsz) {
      lock();
      if (lib.me >= 0) {
        drop_attaches(lib.me, i, false);
      } else if (lib.t->segs[i].nattch > 0) {
        // A process beyond the table of processes keeps no attaches of its own.
        --lib.t->segs[i].nattch;
        if (lib.t->segs[i].nattch == 0 && lib.t->segs[i].remove_pending) killseg(i);
      }
      unlock();
      trace("shmdt() successful\n");
      return 0;
    }
  }
  return -1;
}

int shmctl(int id, int command, void* record) {
  if (!lib.t) return e_nomem;
  if (command < 0 || id < 0) return e_inval;
  if (command == SEGSHARE_IPC_SET || command == SEGSHARE_SHM_INFO) return e_inval;
  if (command == SEGSHARE_IPC_INFO) {
    if (!record) return e_fault;
    unsigned char r[20];
    put(r, 0, largest_segment, 4);
    put(r, 4, 1, 4);
    put(r, 8, slot_count, 4);
    put(r, 12, slot_count, 4);
    put(r, 16, 0x400000, 4);
    std::memcpy(record, r, sizeof r);
    return lib.t->highest;
  }
  // The attach counts decide removal and are reported: processes that have ended
  // leave them first.
  if (command == SEGSHARE_SHM_STAT || command == SEGSHARE_IPC_STAT ||
      command == SEGSHARE_IPC_RMID) {
    lock();
    sweep_ended_processes();
    unlock();
  }
  if (command == SEGSHARE_SHM_STAT) {
    if (!record) return e_fault;
    if (id <= lib.t->highest && id < slot_count && in_use(id)) {
      const descriptor& d = lib.t->segs[id];
      if (ipcperms(d, 0444) != 0) return e_acces;
      fill_status(d, record);
      return identifier(id);
    }
    return e_inval;
  }
  int slot = id % slot_count;
  if (!in_use(slot)) return e_inval;
  descriptor& d = lib.t->segs[slot];
  if (id / slot_count != d.seq) return e_idrm;
  switch (command) {
    case SEGSHARE_IPC_RMID:
      lock();
      if (in_use(slot) && d.seq == id / slot_count) {
        if (d.nattch == 0)
          killseg(slot);
        else
          d.remove_pending = 1;
      }
      unlock();
      return 0;
    case SEGSHARE_IPC_STAT:
      if (ipcperms(d, 0444) != 0) return e_acces;
      if (!record) return e_fault;
      fill_status(d, record);
      return 0;
    default:
      return e_inval;
  }
}

}  // extern "C"
