#include "platform/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/identity.h"

namespace platform {

namespace {

// Marks a SQLite file as one of our profiles ("OS2I").
constexpr int profile_application_id = 0x4f533249;
constexpr int busy_wait_ms = 60000;

unsigned long last_error = 0;

bool fail(unsigned long number) {
  last_error = (profile_error_class << 16) | number;
  return false;
}

// Held while a profile file is looked at and, when new, made: a process that reads
// the file while another writes its first page would take it for something that is
// not a profile. The lock is on the file's directory, never on the file itself, whose
// locks are SQLite's own. Without a readable directory there is no lock.
class creation_lock {
 public:
  explicit creation_lock(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~creation_lock() {
    if (fd_ >= 0) close(fd_);
  }
  creation_lock(const creation_lock&) = delete;
  creation_lock& operator=(const creation_lock&) = delete;

 private:
  int fd_ = -1;
};

// One open profile file.
class store {
 public:
  ~store() {
    for (sqlite3_stmt* s : {get_, put_, delete_key_, delete_app_, apps_, keys_}) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
  }

  // Opens `path`, making a new profile when the file is missing or empty.
  static std::unique_ptr<store> open(const std::string& path) {
    creation_lock lock(path);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
    } else if (errno != EEXIST) {
      fail(PMERR_INI_OPEN_FAIL);
      return nullptr;
    }
    std::unique_ptr<store> s(new store);
    if (sqlite3_open_v2(path.c_str(), &s->db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      fail(PMERR_INI_OPEN_FAIL);
      return nullptr;
    }
    sqlite3_busy_timeout(s->db_, busy_wait_ms);
    sqlite3_extended_result_codes(s->db_, 1);
    if (!s->check_or_create() || !s->exec("PRAGMA synchronous=NORMAL") || !s->prepare()) return nullptr;
    return s;
  }

  bool get(const std::string& app, const std::string& key, std::string& value) {
    bind(get_, 1, app);
    bind(get_, 2, key);
    int rc = step(get_);
    bool found = rc == SQLITE_ROW;
    if (found) {
      const void* p = sqlite3_column_blob(get_, 0);
      int n = sqlite3_column_bytes(get_, 0);
      value.assign(p ? static_cast<const char*>(p) : "", static_cast<size_t>(n));
    }
    sqlite3_reset(get_);
    if (!found) return fail(rc == SQLITE_DONE ? PMERR_NOT_IN_IDX : PMERR_INI_READ_FAIL);
    return true;
  }

  // The names of every application (app null) or of the keys of one, in order.
  bool names(const std::string* app, std::set<std::string>& out) {
    sqlite3_stmt* s = app ? keys_ : apps_;
    if (app) bind(s, 1, *app);
    int rc;
    while ((rc = step(s)) == SQLITE_ROW) {
      const void* p = sqlite3_column_blob(s, 0);
      out.emplace(p ? static_cast<const char*>(p) : "", static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(PMERR_INI_READ_FAIL);
    return true;
  }

  bool put(const std::string& app, const std::string& key, const void* data, size_t length) {
    bind(put_, 1, app);
    bind(put_, 2, key);
    sqlite3_bind_blob64(put_, 3, length ? data : "", length, SQLITE_STATIC);
    return finish_write(put_);
  }

  bool remove(const std::string& app, const std::string* key) {
    sqlite3_stmt* s = key ? delete_key_ : delete_app_;
    bind(s, 1, app);
    if (key) bind(s, 2, *key);
    return finish_write(s);
  }

 private:
  store() = default;

  static void bind(sqlite3_stmt* s, int at, const std::string& text) {
    sqlite3_bind_blob64(s, at, text.data(), text.size(), SQLITE_STATIC);
  }

  // Steps a statement, waiting out a lock that the busy handler gave up on.
  static int step(sqlite3_stmt* s) {
    int rc;
    for (int tries = 0; tries < 100; ++tries) {
      rc = sqlite3_step(s);
      if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return rc;
      sqlite3_reset(s);
      usleep(10000);
    }
    return rc;
  }

  bool finish_write(sqlite3_stmt* s) {
    int rc = step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) return fail(PMERR_INI_WRITE_FAIL);
    return true;
  }

  bool exec(const char* sql) {
    for (int tries = 0; tries < 100; ++tries) {
      int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return true;
      if ((rc & 0xff) != SQLITE_BUSY) break;
      usleep(10000);
    }
    return fail(PMERR_INVALID_INI_FILE);
  }

  // One integer from a query; false when the file cannot be read as a database.
  bool query_int(const char* sql, long long* value) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return false;
    int rc = step(s);
    bool ok = rc == SQLITE_ROW;
    if (ok) *value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return ok;
  }

  bool quick_check_ok() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK) return false;
    bool ok = step(s) == SQLITE_ROW && std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") == 0 &&
              step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    return ok;
  }

  bool is_profile() {
    long long tables = 0;
    return quick_check_ok() &&
           query_int("SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='profile_data'", &tables) &&
           tables == 1;
  }

  // Accepts our profiles and makes a new one of an empty file (or an empty database); anything else is
  // refused without a byte written to it.
  bool check_or_create() {
    long long id = 0, objects = 0;
    static constexpr const char* count_objects = "SELECT count(*) FROM sqlite_schema";
    if (!query_int("PRAGMA application_id", &id) || !query_int(count_objects, &objects))
      return fail(PMERR_INVALID_INI_FILE);
    if (id == profile_application_id) return is_profile() || fail(PMERR_INVALID_INI_FILE);
    if (id != 0 || objects != 0) return fail(PMERR_INVALID_INI_FILE);
    // An empty file: a new profile. Another process may be making the same one.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("BEGIN IMMEDIATE")) return fail(PMERR_INI_OPEN_FAIL);
    bool ok = query_int("PRAGMA application_id", &id) && query_int(count_objects, &objects);
    if (ok && id == 0 && objects == 0) {
      ok = exec("CREATE TABLE profile_data(app BLOB NOT NULL, key BLOB NOT NULL, value BLOB NOT NULL,"
                " PRIMARY KEY(app, key)) WITHOUT ROWID") &&
           exec(("PRAGMA application_id=" + std::to_string(profile_application_id)).c_str()) && exec("PRAGMA user_version=1");
    } else if (ok) {
      ok = id == profile_application_id;
    }
    if (!ok) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return fail(PMERR_INVALID_INI_FILE);
    }
    return exec("COMMIT") || fail(PMERR_INI_WRITE_FAIL);
  }

  bool prepare() {
    struct {
      sqlite3_stmt** stmt;
      const char* sql;
    } list[] = {
        {&get_, "SELECT value FROM profile_data WHERE app=?1 AND key=?2"},
        {&put_, "INSERT OR REPLACE INTO profile_data(app, key, value) VALUES(?1, ?2, ?3)"},
        {&delete_key_, "DELETE FROM profile_data WHERE app=?1 AND key=?2"},
        {&delete_app_, "DELETE FROM profile_data WHERE app=?1"},
        {&apps_, "SELECT DISTINCT app FROM profile_data ORDER BY app"},
        {&keys_, "SELECT key FROM profile_data WHERE app=?1 ORDER BY key"},
    };
    for (auto& item : list) {
      if (sqlite3_prepare_v3(db_, item.sql, -1, SQLITE_PREPARE_PERSISTENT, item.stmt, nullptr) != SQLITE_OK)
        return fail(PMERR_INVALID_INI_FILE);
    }
    return true;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* delete_key_ = nullptr;
  sqlite3_stmt* delete_app_ = nullptr;
  sqlite3_stmt* apps_ = nullptr;
  sqlite3_stmt* keys_ = nullptr;
};

std::map<profile_handle, std::unique_ptr<store>> handles;
profile_handle next_handle = 1;

// The user and system profiles, opened when first used.
struct predefined {
  std::string name;
  bool name_known = false;
  bool is_default = false;  // the file in ~/.os2/
  std::unique_ptr<store> opened;
};
predefined user_profile, system_profile;

bool default_name(const char* variable, const char* file, std::string& name, bool* is_default) {
  const char* set = std::getenv(variable);
  if (set && *set) {
    name = set;
    *is_default = false;
    return true;
  }
  std::string home;
  const char* h = std::getenv("HOME");
  if (h && *h) {
    home = h;
  } else if (!current_user_home(home)) {
    return false;
  }
  name = home + "/.os2/" + file;
  *is_default = true;
  return true;
}

bool known_names() {
  if (!user_profile.name_known) {
    if (!default_name("USER_INI", "os2.ini", user_profile.name, &user_profile.is_default))
      return fail(PMERR_INI_OPEN_FAIL);
    user_profile.name_known = true;
  }
  if (!system_profile.name_known) {
    if (!default_name("SYSTEM_INI", "os2sys.ini", system_profile.name, &system_profile.is_default))
      return fail(PMERR_INI_OPEN_FAIL);
    system_profile.name_known = true;
  }
  return true;
}

// The default directory is made when a default profile is first opened.
void make_default_directory(const predefined& p) {
  if (p.is_default) mkdir(p.name.substr(0, p.name.rfind('/')).c_str(), 0700);
}

store* predefined_store(predefined& p) {
  if (p.opened) return p.opened.get();
  if (!known_names()) return nullptr;
  make_default_directory(p);
  p.opened = store::open(p.name);
  return p.opened.get();
}

// The stores a handle reads from, in order (two for HINI_PROFILE).
bool stores_of(profile_handle handle, store* out[2], int* count) {
  *count = 0;
  if (handle == HINI_PROFILE || handle == HINI_USERPROFILE) {
    if (!(out[(*count)++] = predefined_store(user_profile))) return false;
  }
  if (handle == HINI_PROFILE || handle == HINI_SYSTEMPROFILE) {
    if (!(out[(*count)++] = predefined_store(system_profile))) return false;
  }
  if (*count) return true;
  auto it = handles.find(handle);
  if (it == handles.end()) return fail(PMERR_INVALID_HINI);
  out[(*count)++] = it->second.get();
  return true;
}

bool valid_name(const char* name) { return name && *name; }

}  // namespace

profile_handle profile_open(const char* file_name) {
  if (!valid_name(file_name)) {
    fail(PMERR_INVALID_PARM);
    return 0;
  }
  std::unique_ptr<store> s = store::open(file_name);
  if (!s) return 0;
  profile_handle h = next_handle++;
  handles.emplace(h, std::move(s));
  return h;
}

bool profile_close(profile_handle handle) {
  auto it = handles.find(handle);
  if (it == handles.end()) return fail(PMERR_INVALID_HINI);
  handles.erase(it);
  return true;
}

bool profile_query(profile_handle handle, const char* app, const char* key, std::string& value) {
  store* stores[2];
  int count;
  if (!stores_of(handle, stores, &count)) return false;
  value.clear();
  if (app && !valid_name(app)) return fail(PMERR_INVALID_PARM);
  if (app && key) {
    if (!valid_name(key)) return fail(PMERR_INVALID_PARM);
    for (int i = 0; i < count; ++i) {
      if (stores[i]->get(app, key, value)) return true;
      if (last_error != ((profile_error_class << 16) | PMERR_NOT_IN_IDX)) return false;
    }
    return false;
  }
  std::string application = app ? app : "";
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (!stores[i]->names(app ? &application : nullptr, names)) return false;
  }
  if (app && names.empty()) return fail(PMERR_NOT_IN_IDX);
  for (const std::string& name : names) {
    value += name;
    value += '\0';
  }
  if (!names.empty()) value += '\0';
  return true;
}

bool profile_query_size(profile_handle handle, const char* app, const char* key, unsigned long* size) {
  std::string value;
  if (!profile_query(handle, app, key, value)) return false;
  *size = value.size();
  return true;
}

bool profile_write(profile_handle handle, const char* app, const char* key, const void* data, long length) {
  store* stores[2];
  int count;
  if (!stores_of(handle, stores, &count)) return false;
  if (!valid_name(app) || (key && !*key)) return fail(PMERR_INVALID_PARM);
  store* target = stores[0];  // HINI_PROFILE writes to the user profile
  if (!key) return target->remove(app, nullptr);
  std::string k = key;
  if (!data) return target->remove(app, &k);
  if (length < 0) return fail(PMERR_INVALID_PARM);
  return target->put(app, k, data, static_cast<size_t>(length));
}

bool profile_names(std::string& user, std::string& system) {
  if (!known_names()) return false;
  user = user_profile.name;
  system = system_profile.name;
  return true;
}

bool profile_reset(const char* user, const char* system) {
  if (!valid_name(user) || !valid_name(system)) return fail(PMERR_INVALID_PARM);
  // A profile kept under its default name may not have been opened yet.
  if (known_names()) {
    for (const predefined* p : {&user_profile, &system_profile})
      if (p->name == user || p->name == system) make_default_directory(*p);
  }
  std::unique_ptr<store> u = store::open(user);
  if (!u) return false;
  std::unique_ptr<store> s = store::open(system);
  if (!s) return false;
  user_profile.name = user;
  user_profile.name_known = true;
  user_profile.is_default = false;
  user_profile.opened = std::move(u);
  system_profile.name = system;
  system_profile.name_known = true;
  system_profile.is_default = false;
  system_profile.opened = std::move(s);
  return true;
}

unsigned long profile_last_error() { return last_error; }

}  // namespace platform
