// Free-form and whole-line reads through the channel table, from record text
// to the values (or the outcome) a caller gets back.
#include "records/list_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "records/channels.h"
#include "records/termination.h"
#include "support/child_process.h"

namespace {

using records::Complex;
using records::Handles;
using records::Outcome;
using records::Status;

using Value = std::variant<std::int32_t, double, Complex>;

// What an item holds before the read; an expected value equal to it means "left alone".
constexpr std::int32_t kInt = -77;
// This value has an exact binary form, so the bit comparison in same_double recognises an item the
// read left alone. Text in a case must not itself read as one of these sentinels, or a skipped
// item could not be told from a filled one.
constexpr double kReal = -77.25;
constexpr Complex kCx{-77.25, -77.25};

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Takes an IEEE 754 bit pattern, so an expected value need not pass through a decimal conversion:
// from_bits(1) is the smallest subnormal and from_bits(0x8000000000000000) is negative zero.
double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Selects by variant index, so the cases follow the order of alternatives in Value: 0 is the
// integer, 1 the real, and the rest is Complex. Reordering Value without changing this and same()
// would give items the wrong type.
Value sentinel_like(const Value& v) {
  switch (v.index()) {
    case 0:
      return kInt;
    case 1:
      return kReal;
    default:
      return kCx;
  }
}

// Two NaNs match whatever their sign or payload. Other values must agree bit for bit, so 0.0 and
// -0.0 differ; the -1e-400 case needs that, because it expects a negative zero.
bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The index check comes first because std::get throws when it is asked for an alternative the
// variant does not hold.
bool same(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (a.index() == 0) return std::get<0>(a) == std::get<0>(b);
  if (a.index() == 1) return same_double(std::get<1>(a), std::get<1>(b));
  const Complex& x = std::get<2>(a);
  const Complex& y = std::get<2>(b);
  return same_double(x.re, y.re) && same_double(x.im, y.im);
}

std::string show(const Value& v) {
  char text[96];
  if (v.index() == 0) return std::to_string(std::get<0>(v));
  if (v.index() == 1) {
    double d = std::get<1>(v);
    // Seventeen significant digits tell any two finite doubles apart, and the bits also separate
    // NaNs. The longer %.17g results take 24 characters, so both forms fit in the 96 bytes.
    std::snprintf(text, sizeof text, "%.17g [%016llx]", d,
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
    return text;
  }
  const Complex& z = std::get<2>(v);
  std::snprintf(text, sizeof text, "(%.17g,%.17g)", z.re, z.im);
  return text;
}

// The C++ type of each literal chooses the read: 1 makes an integer item and 1.0 a real one. So
// {2.5, 2.5, 1} asks for two reals and then an integer, even where the text would suit either
// type.
struct Request {
  std::vector<Value> items;  // item types, and the values expected after the read
  Status status = Status::ok;
  std::string message{};
};

// Status and message keep their defaults, so check() also demands that a successful read returns
// an empty message.
Request gives(std::vector<Value> items) { return {std::move(items)}; }
Request fails(std::vector<Value> items, std::string message) {
  return {std::move(items), Status::error, std::move(message)};
}
// The message stays empty here too: an end of file handed back to the caller is told by its status
// alone.
Request ends(std::vector<Value> items) { return {std::move(items), Status::end_of_file}; }

// The requests run in order on one open channel, each starting where the one before left off. With
// "1 2 3\n4\n", one-item requests get 1, then 4, then the end of the file.
struct Case {
  const char* what;
  std::string text;  // file content
  std::vector<Request> requests;
};

// The tests of the error report spell out "Unit 11", so a change here must be made there as well.
// It must also stay clear of units 12 and 13, which the test of unreadable channels uses.
constexpr int unit = 11;

class ListReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Throwing takes control back to the test when a read ends the run; run_to_end catches
    // RunEnded and keeps its status.
    records::set_exit_hook([](int status) { throw records::RunEnded{status}; });
  }
  void TearDown() override {
    // Some tests leave the unit open, so it is closed here before the next test opens it again.
    records::close(unit);
    records::set_exit_hook(nullptr);
  }

  std::string path() const { return (dir_ / "input.txt").string(); }
  // Each call rewrites the same input.txt and opens the same unit, so the unit has to be closed
  // between two calls. ASSERT_TRUE leaves only this helper; the calling test goes on.
  void open(const std::string& content) {
    dir_.write("input.txt", content);
    ASSERT_TRUE(records::open_for_reading(unit, path(), Handles::both));
  }

  // Runs one whole request: a single ListRead takes the items in order, and finish() gives the
  // outcome for all of them together.
  static Outcome read_items(std::vector<Value>& items, Handles handled = Handles::both) {
    records::ListRead read(unit, handled);
    // The visitor takes each alternative by reference, so the read stores straight into the
    // variant and is chosen by the type the item already holds.
    for (Value& v : items) std::visit([&](auto& x) { read(x); }, v);
    return read.finish();
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.what);
    open(c.text);
    for (std::size_t r = 0; r < c.requests.size(); ++r) {
      SCOPED_TRACE("request " + std::to_string(r + 1));
      const Request& want = c.requests[r];
      std::vector<Value> items;
      // Each item starts as the sentinel of its type. For "1,,3" the items go from {-77, -77, -77}
      // to {1, -77, 3}, which shows that the null wrote nothing.
      for (const Value& v : want.items) items.push_back(sentinel_like(v));
      Outcome got = read_items(items);
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(got.message, want.message);
      // Items are compared after failed and ended requests as well. This checks that values stored
      // before the failure stay and that the failing item and those after it are untouched.
      for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_TRUE(same(items[i], want.items[i]))
            << "item " << i + 1 << ": got " << show(items[i]) << ", want " << show(want.items[i]);
    }
    records::close(unit);
  }

  void check_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) check(c);
  }

  // Members are destroyed after TearDown has run, so the unit is closed before this object goes.
  testing_support::TempDir dir_;
};

// One comma, with any blanks round it, only separates two values; each further comma adds a null.
// So "1,,,4" is 1, null, null, 4, and a comma before the first value has a null in front of it. A
// comma at the record end adds none if the next record supplies the value: "5,\n7" is 5 and 7.
TEST_F(ListReadTest, SeparatorsNullsAndRecords) {
  // A slash leaves the remaining items alone and ends the request, and the rest of a record is
  // dropped when its request finishes. In "1,/\n2\n" the first request gets 1 and a null, and the
  // second starts on the next record with 2.
  check_all({
      {"remark after the value", "8000.0    photon energy [eV]\n", {gives({8000.0})}},
      {"blank records before the first value", "\n   \n\t\r\n  8000.0\n", {gives({8000.0})}},
      {"lone comma is a null", ",\n", {gives({kReal})}},
      {"lone slash ends the input", "/\n", {gives({kInt})}},
      {"values continue on the next record", "1 2\n3\n", {gives({1, 2, 3})}},
      {"tabs and commas", "1\t2,3 ,4, 5\n", {gives({1, 2, 3, 4, 5})}},
      {"null between two commas", "1,,3\n", {gives({1, kInt, 3})}},
      {"null between commas with blanks", "1 , , 3\n", {gives({1, kInt, 3})}},
      {"leading comma", ",5\n", {gives({kInt, 5})}},
      {"two leading commas", ",,5\n", {gives({kInt, kInt, 5})}},
      {"three commas", "1,,,4\n", {gives({1, kInt, kInt, 4})}},
      {"comma at the record end", "5,\n7\n", {gives({5, 7})}},
      {"slash after a value", "1 / 3\n", {gives({1, kInt, kInt})}},
      {"slash right after a value", "1,2/3\n", {gives({1, 2, kInt})}},
      {"slash after a comma", "1,/\n2\n", {gives({1, kInt}), gives({2})}},
      {"rest of the record dropped", "1 2 3\n4\n", {gives({1}), gives({4}), ends({kInt})}},
      {"text after the last value ignored", "1 2 three\n", {gives({1, 2})}},
      {"CR LF line ends", "1.5\r\n2.5\r\n", {gives({1.5}), gives({2.5})}},
      {"last line without line feed", "42", {gives({42}), ends({kInt}), ends({kInt})}},
      {"value at the end of a very long record", std::string(100000, ' ') + "5\n", {gives({5})}},
  });
}

// Blank records are passed over in search of a value, so a file of nothing else ends instead of
// giving nulls. A complex item is stored only when its pair is whole: after "(1.5,\n" it still
// holds the sentinel, while integers read earlier in a request keep their new values.
TEST_F(ListReadTest, EndOfFile) {
  check_all({
      {"empty file", "", {ends({kInt})}},
      {"only blank records", "\n  \n\t\n", {ends({kReal})}},
      {"file ends while values are needed; filled items keep them", "1 2\n", {ends({1, 2, kInt})}},
      {"file ends inside a complex pair", "(1.5,\n", {ends({kCx})}},
      {"file ends after a comma", "1,", {ends({1, kInt})}},
  });
}

// A repeated value keeps the type of the item that first read it, and later items must have that
// same type. "2*5" read as integer then real fails at item 2, although a plain 5 is accepted by a
// real item. Repeated nulls have no type and fit any item.
TEST_F(ListReadTest, RepeatCounts) {
  // Unused repeats do not pass to the next request: "3*4\n9\n" read as two items and then one
  // gives 4, 4 and then 9. The limit is inclusive, so 200000000 is accepted and 200000001 is an
  // overflow.
  check_all({
      {"repeated value", "3*7\n", {gives({7, 7, 7})}},
      {"repeat then more values", "2*7 8\n", {gives({7, 7, 8})}},
      {"repeat of nulls", "2*\n", {gives({kInt, kInt})}},
      {"repeat of nulls then a value", "2* 5\n", {gives({kInt, kInt, 5})}},
      {"repeat of nulls then a comma", "2*,5\n", {gives({kInt, kInt, 5})}},
      {"repeat that outlasts the request", "3*4\n9\n", {gives({4, 4}), gives({9})}},
      {"largest repeat count", "200000000*1\n", {gives({1})}},
      {"zero repeat", "0*7\n", {fails({kInt}, "Zero repeat count in item 1 of list input")}},
      {"repeat count overflow", "1 200000001*1\n", {fails({1, kInt}, "Repeat count overflow in item 2 of list input")}},
      {"repeated complex", "2*(1.0,0.5)\n", {gives({Complex{1.0, 0.5}, Complex{1.0, 0.5}})}},
      {"repeated real", "2*2.5 1\n", {gives({2.5, 2.5, 1})}},
      {"repeated integer met by a real item",
       "2*5\n",
       {fails({5, kReal}, "Read type INTEGER where REAL was expected for item 2")}},
      {"repeated real met by a complex item",
       "2*1.5\n",
       {fails({1.5, kCx}, "Read type REAL where COMPLEX was expected for item 2")}},
      {"repeated complex met by an integer item",
       "2*(1,2)\n",
       {fails({Complex{1, 2}, kInt}, "Read type COMPLEX where INTEGER was expected for item 2")}},
      {"nulls fit any type", "3*\n", {gives({kInt, kReal, kCx})}},
  });
}

// The accepted range is symmetric, from -2147483647 to 2147483647, so the lowest value an int32
// can hold is refused as an overflow. A value must be an integer up to its separator: "12a" and
// "8000.0" fail instead of giving 12 and 8000.
TEST_F(ListReadTest, Integers) {
  check_all({
      {"largest", "2147483647\n", {gives({2147483647})}},
      {"signs", "+12 -2147483647 -0\n", {gives({12, -2147483647, 0})}},
      {"one past the largest", "2147483648\n", {fails({kInt}, "Integer overflow while reading item 1")}},
      {"most negative is refused", "-2147483648\n", {fails({kInt}, "Integer overflow while reading item 1")}},
      {"many digits", "99999999999999999999\n", {fails({kInt}, "Integer overflow while reading item 1")}},
      {"decimal point", "8000.0\n", {fails({kInt}, "Bad integer for item 1 in list input")}},
      {"exponent", "1e5\n", {fails({kInt}, "Bad integer for item 1 in list input")}},
      {"sign alone", "1 +\n", {fails({1, kInt}, "Bad integer for item 2 in list input")}},
      {"trailing letter", "12a\n", {fails({kInt}, "Bad integer for item 1 in list input")}},
      {"later items do nothing after a failure",
       "x 5\n",
       {fails({kInt, kInt}, "Bad integer for item 1 in list input")}},
  });
}

// A sign directly after the digits starts an exponent even without a letter: "1.5-3" is 0.0015 and
// "1.5+3" is 1500, so "1.0-" fails for want of exponent digits. A number must reach a separator,
// hence "8000.0eV" fails and "8000.0 eV" reads. Words starting like inf or nan have messages of
// their own.
TEST_F(ListReadTest, RealSyntax) {
  check_all({
      {"integer text", "8000\n", {gives({8000.0})}},
      {"ways to write one", "1.0d0 1.0E+00 .1e1 1. +1 1D0 10e-1\n", {gives({1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0})}},
      {"exponent letters and a bare sign",
       "1.5d-3 1.5E-3 1.5-3 1.5+3 -2.5D+2\n",
       {gives({1.5e-3, 1.5e-3, 1.5e-3, 1500.0, -250.0})}},
      {"unit right after the number", "8000.0eV\n", {fails({kReal}, "Bad real number in item 1 of list input")}},
      {"unit after a blank", "8000.0 eV\n", {gives({8000.0})}},
      {"exponent without digits", "1.0e \n", {fails({kReal}, "Bad real number in item 1 of list input")}},
      {"bare sign exponent without digits", "1.0-\n", {fails({kReal}, "Bad real number in item 1 of list input")}},
      {"two points", "1.2.3\n", {fails({kReal}, "Bad real number in item 1 of list input")}},
      {"point alone", ".\n", {fails({kReal}, "Bad real number in item 1 of list input")}},
      {"letters", "abc\n", {fails({kReal}, "Bad real number in item 1 of list input")}},
      {"item number in the message", "1 2 x\n", {fails({1.0, 2.0, kReal}, "Bad real number in item 3 of list input")}},
      {"infinity and nan words", "Inf -infinity INFINITY NAN +nan nAn\n", {gives({inf, -inf, inf, nan, nan, nan})}},
      {"unfinished infinity", "infin\n", {fails({kReal}, "Bad infinity in item 1 of list input")}},
      {"infinity with a tail", "infx\n", {fails({kReal}, "Bad infinity in item 1 of list input")}},
      {"unfinished nan", "-na\n", {fails({kReal}, "Bad not-a-number in item 1 of list input")}},
      {"nan with a tail", "nanny\n", {fails({kReal}, "Bad not-a-number in item 1 of list input")}},
  });
}

// Values where the conversion must land on one exact double.
TEST_F(ListReadTest, RealRounding) {
  // 1 followed by 100 zeros is 1e100, and the exponent d-100 brings it back to 1. The next text
  // goes the other way: 99 zeros and a 1 after the point make 1e-100, times 1e100. Digits dropped
  // from either text without adjusting the exponent would give a wrong power of ten.
  const std::string long_d = "1" + std::string(100, '0') + "d-100";  // exactly 1
  const std::string long_e = "0." + std::string(99, '0') + "1e100";  // exactly 1
  // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2 and goes to the even one, 2^53. Half the
  // smallest subnormal is just above 2.4703282292062327e-324, so that text gives zero and the one
  // ending in 8 gives from_bits(1). Values out of range become infinity or a signed zero, and the
  // outcome is still ok.
  check_all({
      {"one tenth", "0.1\n", {gives({from_bits(0x3FB999999999999AULL)})}},
      {"tie goes to even: 2^53 + 1", "9007199254740993\n", {gives({from_bits(0x4340000000000000ULL)})}},
      {"largest double", "1.7976931348623157e308\n", {gives({from_bits(0x7FEFFFFFFFFFFFFFULL)})}},
      {"beyond the range", "1.7976931348623159e308 1e400 -1d400 1e99999999999\n", {gives({inf, inf, -inf, inf})}},
      {"below the range",
       "1e-400 -1e-400 2.4703282292062327e-324 1d-99999999999\n",
       {gives({0.0, from_bits(0x8000000000000000ULL), 0.0, 0.0})}},
      {"smallest subnormal",
       "4.9406564584124654e-324 2.4703282292062328e-324\n",
       {gives({from_bits(1), from_bits(1)})}},
      {"long texts", long_d + " " + long_e + "\n", {gives({1.0, 1.0})}},
  });
}

// Inside a pair, record ends count as blanks, and a bare number is a real part with imaginary part
// 0. There are two messages: a malformed number within a part, as in "(1.5.2,2)", is a bad
// floating point number, while a broken pair, as in "(1.5 -2.0)" or "(1.5x,2)", is a bad complex
// value.
TEST_F(ListReadTest, ComplexValues) {
  check_all({
      {"pair with a blank", "(1.5, -2.0)\n", {gives({Complex{1.5, -2.0}})}},
      {"pair over two records", "(1.5,\n-2.0)\n", {gives({Complex{1.5, -2.0}})}},
      {"blanks and record ends everywhere", "(  \n 1.5 \n , \n -2.0 \n )\n", {gives({Complex{1.5, -2.0}})}},
      {"bare number", "1.5\n", {gives({Complex{1.5, 0.0}})}},
      {"bare integer and sign", "3 -2\n", {gives({Complex{3.0, 0.0}, Complex{-2.0, 0.0}})}},
      {"parts in other notations", "(1d-3,-inf)\n", {gives({Complex{1e-3, -inf}})}},
      {"several pairs", "(1,2),(3,4) (5,6)/\n", {gives({Complex{1, 2}, Complex{3, 4}, Complex{5, 6}})}},
      {"letter after the pair", "(1.5,-2.0)x\n", {fails({kCx}, "Bad complex value in item 1 of list input")}},
      {"missing comma", "(1.5 -2.0)\n", {fails({kCx}, "Bad complex value in item 1 of list input")}},
      {"missing closing parenthesis", "(1.5,-2.0 3\n", {fails({kCx}, "Bad complex value in item 1 of list input")}},
      {"part with a tail", "(1.5x,2)\n", {fails({kCx}, "Bad complex value in item 1 of list input")}},
      {"neither pair nor number", "x\n", {fails({kCx}, "Bad complex value in item 1 of list input")}},
      {"empty part", "(,2)\n", {fails({kCx}, "Bad floating point number for item 1")}},
      {"second point in a part", "(1.5.2,2)\n", {fails({kCx}, "Bad floating point number for item 1")}},
      {"exponent without digits in a part", "(1,2e)\n", {fails({kCx}, "Bad floating point number for item 1")}},
      {"item number of a later pair",
       "(1,2) (3,4) (5 6)\n",
       {fails({Complex{1, 2}, Complex{3, 4}, kCx}, "Bad complex value in item 3 of list input")}},
      {"mixed item types", "4 2.5 (1,-1)\n", {gives({4, 2.5, Complex{1, -1}})}},
  });
}

struct LineCase {
  const char* what;
  std::string text;
  // This is the size of the caller's string, which the read keeps, so each entry in lines has
  // exactly this many characters: longer records are cut and shorter ones padded with blanks.
  std::size_t length;
  std::vector<std::string> lines;  // successive reads; after them, end of file
};

TEST_F(ListReadTest, LineReads) {
  const std::string hundred = [] {
    std::string s;
    // The digits cycle through 0 to 9, so text cut at the wrong place or shifted shows up as a
    // wrong digit.
    for (int i = 0; i < 100; ++i) s += static_cast<char>('0' + i % 10);
    return s;
  }();
  const std::vector<LineCase> cases = {
      {"long line cut", hundred + "\n", 80, {hundred.substr(0, 80)}},
      {"short line padded", "0123456789\n", 80, {"0123456789" + std::string(70, ' ')}},
      {"empty line", "\nx\n", 4, {"    ", "x   "}},
      {"CR LF same as LF", "abc\r\ndef\n", 3, {"abc", "def"}},
      {"tabs kept", "a\tb\n", 4, {"a\tb "}},
      {"last line without line feed", "one\ntwo", 3, {"one", "two"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.text);
    for (const std::string& want : c.lines) {
      // The '#' fill occurs in none of the files, so blanks in the result must have been written
      // by the read.
      std::string text(c.length, '#');
      EXPECT_TRUE(records::read_line(unit, text, Handles::both));
      EXPECT_EQ(text, want);
    }
    // One read beyond the listed lines must report the end of the file and leave the string alone.
    // For "one\ntwo" it shows that the unterminated last line was delivered first, as an ordinary
    // line.
    std::string text(c.length, '#');
    EXPECT_TRUE(records::read_line(unit, text, Handles::both).is_end_of_file());
    EXPECT_EQ(text, std::string(c.length, '#'));
    records::close(unit);
  }
}

// Both kinds of read use up whole records. The line read keeps 5 characters of "title line" but
// passes the rest, and the list read takes 5 and drops the 6, so the last read starts at "next
// title".
TEST_F(ListReadTest, LineAndListReadsShareTheRecords) {
  open("title line\n 5 6\nnext title\n");
  std::string title(5, '#');
  std::int32_t n = kInt;
  ASSERT_TRUE(records::read_line(unit, title, Handles::both));
  EXPECT_EQ(title, "title");
  {
    records::ListRead read(unit, Handles::both);
    read(n);
    EXPECT_TRUE(read.finish());
  }
  EXPECT_EQ(n, 5);
  ASSERT_TRUE(records::read_line(unit, title, Handles::both));
  EXPECT_EQ(title, "next ");
}

TEST_F(ListReadTest, EndOfFileStaysEvenWhenTheFileGrows) {
  open("1\n");
  // The same items are passed to all the list reads without being reset, so the last check shows
  // that the reads ending at the end of the file left the 1 in place.
  std::vector<Value> items{kInt};
  EXPECT_TRUE(read_items(items));
  EXPECT_TRUE(read_items(items).is_end_of_file());
  // The temporary stream is closed at the end of this statement, so the new record is in the file
  // before the next read asks for it.
  std::ofstream(path(), std::ios::app) << "2\n";
  EXPECT_TRUE(read_items(items).is_end_of_file());
  std::string text(3, '#');
  EXPECT_TRUE(records::read_line(unit, text, Handles::both).is_end_of_file());
  EXPECT_TRUE(same(items[0], 1));
}

// A channel that cannot be read is not reported on construction or by the item read but through
// finish(), with the item unchanged. The line read returns the same message directly and keeps its
// text.
TEST_F(ListReadTest, ChannelsThatCannotBeRead) {
  constexpr int out_unit = 12;
  ASSERT_TRUE(records::open_for_writing(out_unit, (dir_ / "out.txt").string(), Handles::both));
  struct {
    int unit;
    const char* message;
  } const cases[] = {
      {out_unit, "Cannot read from file opened for WRITE"},
      {records::console_unit, "Cannot read from file opened for WRITE"},
      {13, "Channel 13 is not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    double x = kReal;
    records::ListRead read(c.unit, Handles::both);
    read(x);
    Outcome got = read.finish();
    EXPECT_TRUE(got.is_error());
    EXPECT_EQ(got.message, c.message);
    EXPECT_TRUE(same(x, kReal));
    std::string text(3, '#');
    got = records::read_line(c.unit, text, Handles::both);
    EXPECT_TRUE(got.is_error());
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(text, "###");
  }
  // TearDown closes only the fixture's own unit, so this one is closed here.
  records::close(out_unit);
}

// A directory opens, but reading it fails: the system's text comes back.
TEST_F(ListReadTest, ReadRefusedBySystem) {
  // On Linux a directory can be opened for reading, and the failure (EISDIR) comes only with the
  // first read. The expected message below is the system's text for that error.
  ASSERT_TRUE(records::open_for_reading(unit, dir_.path().string(), Handles::both));
  double x = kReal;
  records::ListRead read(unit, Handles::both);
  read(x);
  Outcome got = read.finish();
  EXPECT_TRUE(got.is_error());
  EXPECT_EQ(got.message, "Is a directory");
  EXPECT_TRUE(same(x, kReal));
}

// A caller that takes errors back also gets the end of its file back.
TEST_F(ListReadTest, EndOfFileReachesACallerThatHandlesErrorsOnly) {
  open("");
  std::vector<Value> items{kInt};
  EXPECT_TRUE(read_items(items, Handles::error).is_end_of_file());
  std::string text(3, '#');
  EXPECT_TRUE(records::read_line(unit, text, Handles::error).is_end_of_file());
}

struct Ended {
  // This stays -1 when the body returns without ending the run, so a test that expects status 2
  // then fails.
  int status = -1;
  std::vector<std::string> err;
};

// Runs `body` with standard error caught in a file, until the run ends.
Ended run_to_end(const std::function<void()>& body) {
  // Text already waiting in the stream has to go to the real standard error, not into the caught
  // file.
  std::fflush(stderr);
  std::FILE* caught = std::tmpfile();
  // Descriptor 2 itself is redirected, so output is caught whether it is written through the
  // stderr stream or straight to the descriptor. The copy kept here is what puts it back
  // afterwards.
  const int saved = dup(2);
  dup2(fileno(caught), 2);
  Ended ended;
  try {
    body();
  } catch (const records::RunEnded& e) {
    ended.status = e.status;
  }
  dup2(saved, 2);
  ::close(saved);
  std::string text;
  // A duplicated descriptor shares its file offset with the original, so after the report the
  // position is at the end of the text and must go back to the start.
  std::rewind(caught);
  // fgetc returns an int so that EOF differs from all byte values; storing it in a char first
  // could confuse the two.
  for (int ch; (ch = std::fgetc(caught)) != EOF;) text += static_cast<char>(ch);
  std::fclose(caught);
  ended.err = testing_support::lines_of(text);
  return ended;
}

TEST_F(ListReadTest, UnhandledOutcomesEndTheRunWithTheErrorReport) {
  struct {
    const char* what;
    const char* text;
    const char* message;
  } const cases[] = {
      {"malformed value", "abc\n", "Bad real number in item 1 of list input"},
      {"malformed later item", "1.5 2.5 x\n", "Bad real number in item 3 of list input"},
      {"end of file", "1.5\n", "End of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The loop has no close of its own: the report closes the channels, which frees the unit for
    // the next case.
    open(c.text);
    // Four items are more than any of the texts can fill, so each case must fail: "1.5 2.5 x" at
    // item 3, and "1.5" by running out of file.
    double x[4] = {kReal, kReal, kReal, kReal};
    // The position is taken once and handed to the read, so the report must name this line and not
    // the one where the read is made.
    const records::Where where = records::Where::current();
    Ended ended = run_to_end([&] {
      // finish() is not called: with Handles::none the run has to end without the caller asking
      // for the outcome.
      records::ListRead read(unit, Handles::none, where);
      for (double& item : x) read(item);
    });
    EXPECT_EQ(ended.status, 2);
    // ASSERT stops the test here if lines are missing, since indexing err below would otherwise go
    // past its end. The middle line is counted but its text is not compared.
    ASSERT_EQ(ended.err.size(), 3U);
    EXPECT_EQ(ended.err[0], "At line " + std::to_string(where.line()) + " of file " + where.file_name() +
                                " (Unit 11 \"" + path() + "\")");
    EXPECT_EQ(ended.err[2], std::string("Program runtime error: ") + c.message);
    EXPECT_FALSE(records::is_open(unit));  // the report closes the channels
  }
}

// A line read has no separate finish step, so the run must end inside read_line itself, with the
// same report form and status as a list read.
TEST_F(ListReadTest, UnhandledEndOfFileOfALineRead) {
  open("");
  std::string text(3, '#');
  const records::Where where = records::Where::current();
  Ended ended = run_to_end([&] { records::read_line(unit, text, Handles::none, where); });
  EXPECT_EQ(ended.status, 2);
  ASSERT_EQ(ended.err.size(), 3U);
  EXPECT_EQ(ended.err[0], "At line " + std::to_string(where.line()) + " of file " + where.file_name() + " (Unit 11 \"" +
                              path() + "\")");
  EXPECT_EQ(ended.err[2], "Program runtime error: End of file");
}

}  // namespace
