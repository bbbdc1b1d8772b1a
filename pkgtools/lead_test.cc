#include "pkgtools/lead.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

namespace pkgtools {
namespace {

// A read function over a string, handing out at most `step` bytes a call.
read_function reader_over(const std::string& data, std::size_t& pos, std::size_t step = 1 << 20) {
  return [&data, &pos, step](void* buffer, std::size_t size) -> long {
    std::size_t n = std::min({size, step, data.size() - pos});
    memcpy(buffer, data.data() + pos, n);
    pos += n;
    return static_cast<long>(n);
  };
}

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string lead_bytes(int major, int signature_type) {
  std::string lead(lead_size, '\0');
  lead[0] = '\xed'; lead[1] = '\xab'; lead[2] = '\xee'; lead[3] = '\xdb';
  lead[4] = char(major);
  lead[10] = 'x';
  lead[78] = char(signature_type >> 8);
  lead[79] = char(signature_type);
  return lead;
}

std::string signature(std::uint32_t entries, std::uint32_t data, std::size_t body) {
  return std::string("\x8e\xad\xe8\x01\0\0\0\0", 8) + be32(entries) + be32(data) +
         std::string(body, 's');
}

TEST(PackageLead, FieldsAndFailures) {
  struct Case {
    const char* what;
    std::string input;
    std::string problem;
  } cases[] = {
      {"whole lead", lead_bytes(3, 5) + "rest", ""},
      {"short lead", lead_bytes(3, 5).substr(0, 95), "not a package: the lead is incomplete"},
      {"empty input", "", "not a package: the lead is incomplete"},
      {"bad magic", "\xed\xab\xee\xdc" + lead_bytes(3, 5).substr(4), "not a package: bad lead magic"},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t(1), std::size_t(1) << 20}) {
      std::size_t pos = 0;
      package_lead lead;
      EXPECT_EQ(read_lead(reader_over(c.input, pos, step), lead), c.problem) << c.what;
      if (c.problem.empty()) {
        EXPECT_EQ(pos, lead_size) << c.what;
        EXPECT_EQ(lead.major_version(), 3);
        EXPECT_EQ(lead.signature_type(), 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(lead.bytes), lead_size), c.input.substr(0, 96));
      }
    }
  }
}

TEST(PackageSignature, SkipsThePaddedSection) {
  struct Case {
    const char* what;
    int type;
    std::string input;
    std::string problem;
    std::uint64_t section;  // bytes read on success
  } cases[] = {
      {"none", signature_none, "HEADER", "", 0},
      {"padded 37 to 40", signature_header, signature(1, 5, 16 + 5 + 3) + "HEADER", "", 40},
      {"already aligned", signature_header, signature(1, 8, 24) + "HEADER", "", 40},
      {"empty structure", signature_header, signature(0, 0, 0) + "HEADER", "", 16},
      {"old type", 1, signature(1, 5, 24), "unsupported signature type 1", 0},
      {"short intro", signature_header, signature(1, 5, 0).substr(0, 10),
       "damaged package: the signature runs past the end", 0},
      {"bad magic", signature_header, "\x8e\xad\xe8\x02" + signature(1, 5, 24).substr(4),
       "damaged package: bad signature magic", 0},
      {"data past the end", signature_header, signature(2, 100, 40),
       "damaged package: the signature runs past the end", 0},
      {"padding past the end", signature_header, signature(1, 5, 21),
       "damaged package: the signature runs past the end", 0},
      {"huge index", signature_header, signature(0x10000, 0, 0),
       "damaged package: the signature's index or data is too large", 0},
      {"huge data", signature_header, signature(1, 0x10000000, 0),
       "damaged package: the signature's index or data is too large", 0},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    std::uint64_t bytes = 99;
    EXPECT_EQ(skip_signature(reader_over(c.input, pos, 7), c.type, &bytes), c.problem) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ(bytes, c.section) << c.what;
      EXPECT_EQ(c.input.substr(pos), "HEADER") << c.what;
    }
  }
}

TEST(PackageSignature, ReportsReadErrors) {
  read_function failing = [](void*, std::size_t) -> long {
    errno = EIO;
    return -1;
  };
  package_lead lead;
  EXPECT_EQ(read_lead(failing, lead), "read error: Input/output error");
  EXPECT_EQ(skip_signature(failing, signature_header), "read error: Input/output error");
}

}  // namespace
}  // namespace pkgtools
