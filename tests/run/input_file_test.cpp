// The input file read for the library: the program's parsing, in process,
// with the failure handed back instead of ending the run.
#include "run/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "e2e/run_folder.h"

namespace {

using e2e::InputFile;

// For a field of blanks alone, find_last_not_of gives npos, and adding 1 wraps it to 0, so erase
// empties the whole string.
std::string trimmed(const auto& field) {
  std::string text(field.data(), field.size());
  return text.erase(text.find_last_not_of(' ') + 1);
}

TEST(InputFileText, TheExampleAsTheProgramReadsIt) {
  run::Parameters p;
  const auto fault = run::read_input_path(std::string(BENDOSCOPE_SOURCE_DIR) + "/examples/bendoscope.inp", p);
  ASSERT_FALSE(fault) << fault->message;
  EXPECT_EQ(trimmed(p.crystal_file), "Si111.crystal");
  EXPECT_EQ(trimmed(p.title),
            "Si(111) bent Laue crystal at 33.169 keV: R = 12.98 m, asymmetry 63.78 deg, 0.7 mm thick");
  EXPECT_EQ(p.setup.photon_energy_eV, 33169.0);
  EXPECT_EQ(p.geometry, 2);
  EXPECT_EQ(p.y_min, -15.0);
  EXPECT_EQ(p.y_max, 25.0);
  // The single-precision value nearest 0.1, widened to double. EXPECT_EQ is exact, so the literal
  // 0.1, a different double, would not match; radius, asymmetry and thickness below follow the
  // same pattern.
  EXPECT_EQ(p.y_step, 0.10000000149011612);
  EXPECT_EQ(p.setup.polarization, 1);
  EXPECT_EQ(p.setup.radius_m, 12.979999542236328);
  EXPECT_EQ(p.setup.asymmetry_deg, 63.779998779296875);
  EXPECT_EQ(p.setup.thickness_mm, 0.699999988079071);
  EXPECT_EQ(p.setup.poisson_ratio, 0.224);
}

TEST(InputFileText, NullValuesKeepTheDefaultsAndZerosAreReplaced) {
  InputFile input;
  // A lone comma or slash is a null value in list input: the item is left as it was, so the
  // defaults of a fresh Parameters show through.
  input.photon_energy = ",";
  input.geometry = "/";
  input.radius = "0";
  input.thickness = "0 mm";
  // A repeat count: 0.3 given twice, of which this single item takes the first.
  input.poisson_ratio = "2*0.3";
  run::Parameters p;
  ASSERT_FALSE(run::read_input_text(input.text(), p));
  run::replace_zero_values(p);
  EXPECT_EQ(p.setup.photon_energy_eV, penning_polder::Setup{}.photon_energy_eV);
  EXPECT_EQ(p.geometry, 2);
  EXPECT_EQ(p.setup.radius_m, 1.0e6);
  EXPECT_EQ(p.setup.thickness_mm, 1000.0);
  EXPECT_EQ(p.setup.poisson_ratio, 0.3);
}

// Each failure comes back with the program's message, the one its error report
// ends with for the same file, and the record it met.
TEST(InputFileText, FailuresCarryTheProgramsMessageAndTheRecord) {
  struct Case {
    // Spoils one field of an otherwise default input, so the fault can come from that field alone.
    void (*change)(InputFile&);
    std::string message;
    std::size_t line;
  };
  const Case cases[] = {
      {[](InputFile& in) { in.photon_energy = "abc"; }, "Bad real number in item 1 of list input", 3},
      {[](InputFile& in) { in.y_max = "infx"; }, "Bad infinity in item 1 of list input", 6},
      {[](InputFile& in) { in.geometry = "2.0"; }, "Bad integer for item 1 in list input", 4},
      {[](InputFile& in) { in.geometry = "2147483648"; }, "Integer overflow while reading item 1", 4},
      {[](InputFile& in) { in.geometry = "0*7"; }, "Zero repeat count in item 1 of list input", 4},
      {[](InputFile& in) { in.polarization = "300000000*7"; }, "Repeat count overflow in item 1 of list input", 8},
      // A blank record holds no value: the last read runs past the end.
      {[](InputFile& in) { in.radius = "   "; }, "End of file", 13},
  };
  for (const Case& c : cases) {
    InputFile input;
    c.change(input);
    SCOPED_TRACE(c.message);
    run::Parameters p;
    const auto fault = run::read_input_text(input.text(), p);
    // Must stop the test here: the lines below dereference the fault.
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->message, c.message);
    EXPECT_EQ(fault->line, c.line);
    // The same input run through the program ties the two together: status 2 and three lines of
    // error output, the last ending in the message the library returned.
    const e2e::RunResult run = e2e::run_with(input);
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(run.err.size(), 3u);
    EXPECT_EQ(run.err[2], "Program runtime error: " + c.message);
  }
  run::Parameters p;
  const auto cut = run::read_input_text("only a name\n", p);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->message, "End of file");
  EXPECT_EQ(cut->line, 2u);
  EXPECT_EQ(trimmed(p.crystal_file), "only a name");
}

TEST(InputFileText, OnlyARegularFileIsRead) {
  testing_support::TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
  // that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  run::Parameters p;
  EXPECT_EQ(run::read_input_path(fifo, p)->message, "a FIFO, not a regular file");
  EXPECT_EQ(run::read_input_path(dir.path().string(), p)->message, "a folder, not a regular file");
  // The expected text comes from strerror because its wording belongs to the platform.
  EXPECT_EQ(run::read_input_path((dir / "missing.inp").string(), p)->message, std::strerror(ENOENT));
}

}  // namespace
