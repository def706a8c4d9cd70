// The compiled resources, read back through the Win32 resource calls from this
// test program, which carries the installer's resource script.
#if defined(_WIN32)
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "frontend/page_controls.h"
#include "frontend/state.h"
#include "frontend/tests/rc_templates.h"
#include "platform/resources.h"

namespace {

// Standard resource types are small integers in place of a type name.
const char* ResourceType(uintptr_t number) { return reinterpret_cast<const char*>(number); }
constexpr uintptr_t TYPE_BITMAP = 2;
constexpr uintptr_t TYPE_DIALOG = 5;
constexpr uintptr_t TYPE_GROUP_ICON = 14;

TEST(CompiledResources, LicenceTextIsTheShippedFileByteForByte) {
  int32_t size = -1;
  const char* bytes = LoadTextResource(nullptr, RESOURCE_LICENSE_TEXT, "TEXT", &size);
  ASSERT_NE(bytes, nullptr);
  std::ifstream file(SourcePath("resources/license.txt"), std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), expected);
}

TEST(CompiledResources, PagesPictureAndIconArePresentAndNothingElseAnswers) {
  int32_t size = 0;
  for (int32_t page : {PAGE_WELCOME, PAGE_PROGRESS, PAGE_FINISH, PAGE_LICENSE}) {
    EXPECT_NE(LoadTextResource(nullptr, page, ResourceType(TYPE_DIALOG), &size), nullptr) << page;
  }
  EXPECT_NE(LoadTextResource(nullptr, RESOURCE_SIDE_PICTURE, ResourceType(TYPE_BITMAP), &size), nullptr);
  EXPECT_NE(LoadTextResource(nullptr, RESOURCE_ICON, ResourceType(TYPE_GROUP_ICON), &size), nullptr);
  EXPECT_EQ(LoadTextResource(nullptr, 105, ResourceType(TYPE_DIALOG), &size), nullptr);
  EXPECT_EQ(LoadTextResource(nullptr, 120, "TEXT", &size), nullptr);
}

}  // namespace
#endif
