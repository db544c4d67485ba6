// The floor of the run benchmark: a program that does nothing but write the
// bytes of a real run (kept in floor.dat, floor.inf, floor.out) to the run's
// three outputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

bool copy(const char* from, int to) {
  const int in = open(from, O_RDONLY);
  if (in < 0) return false;
  struct stat info {};
  if (fstat(in, &info) != 0) return false;
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  bool ok = read(in, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ok && write(to, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(in) == 0 && ok;
}

bool copy_to_file(const char* from, const char* to) {
  const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return false;
  const bool ok = copy(from, out);
  return close(out) == 0 && ok;
}

}  // namespace

int main() {
  const bool ok = copy_to_file("floor.dat", "bendoscope.dat") && copy_to_file("floor.inf", "bendoscope.inf") &&
                  copy("floor.out", 1);
  return ok ? 0 : 1;
}
