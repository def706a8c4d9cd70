// Linked into every native test program: gives the tests the source and build
// directories when the runner did not set them (ctest's discovered tests carry
// no environment of their own).
#include <cstdlib>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("ZELNAR_SOURCE_DIR", ZELNAR_SOURCE_DIR_DEFAULT, 0);
    setenv("ZELNAR_BINARY_DIR", ZELNAR_BINARY_DIR_DEFAULT, 0);
  }
} test_environment;
}  // namespace
