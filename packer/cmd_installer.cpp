// zelnar-pack installer: stub plus mod directory (or a ready archive) plus settings
// in, finished installer out. The maintainer needs no compiler: the stub's settings
// block is filled in place and the archive appended as the "_RAR_" section.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "online/update_check.h"
#include "packer/command.h"
#include "packer/compressor.h"
#include "packer/pe_image.h"

namespace {

// Printed after the error line only for an unknown option or for missing OUT.exe and PATH
// operands; every other argument error prints its one line alone.
const char kUsage[] =
    "usage: zelnar-pack installer OUT.exe PATH... [options]\n"
    "       zelnar-pack installer OUT.exe --archive FILE.rar [options]\n"
    "\n"
    "Builds the finished installer: compresses PATH... (directories contribute\n"
    "everything below them) into a RAR 2.0 archive, or takes a ready archive, appends\n"
    "it to the stub as the last section \"_RAR_\" and fills the stub's settings block.\n"
    "The same inputs always give the same bytes. Settings not given keep the stub's.\n"
    "\n"
    "options:\n"
    "  --stub FILE          the installer stub (default: $ZELNAR_STUB, else\n"
    "                       zelnar-setup-stub.exe beside zelnar-pack or in ../build-win32)\n"
    "  --archive FILE       use this archive instead of compressing PATH...\n"
    "  --level N            compression level 1 (fastest) to 5 (smallest), default 3\n"
    "  --store              store the files without compression\n"
    "  --solid              make a solid archive\n"
    "  --server-host NAME   web server host name used in requests\n"
    "  --server-ip A.B.C.D  web server IPv4 address (probed before requests)\n"
    "  --port N             web server port (default 80)\n"
    "  --website-host NAME  web site host name shown in texts\n"
    "  --website-url URL    web site address (http:// or https://)\n"
    "  --publisher NAME     approved publisher of the online updater's signature\n"
    "  --manifest-sum N     expected update manifest sum (decimal or 0x hex)\n"
    "  --manifest FILE      take the expected manifest sum from this manifest\n"
    "\n"
    "exit status: 0 done, 2 wrong arguments, 3 bad input, 4 output not written\n";

// Parses with base 0, so "80" is decimal, "0x1F" is 31 and a leading 0 means octal. Empty text, a
// sign or a leading space is refused first, because strtoull would otherwise skip the space or
// quietly negate the value. The whole text must be used up, so "80x" fails, and ERANGE or a value
// above max fails too.
bool ParseNumber(const char* text, uint64_t max, uint64_t* value) {
  if (*text == 0 || *text == '-' || *text == '+' || *text == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != 0 || v > max) return false;
  *value = v;
  return true;
}

// Search order is $ZELNAR_STUB (an empty value counts as unset), then the stub beside the running
// executable, then ../build-win32 from the executable's folder. An empty result, including when
// /proc/self/exe cannot be read, makes the caller ask for --stub.
std::string DefaultStub() {
  if (const char* env = std::getenv("ZELNAR_STUB"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  for (const auto& candidate : {self.parent_path() / "zelnar-setup-stub.exe",
                                self.parent_path().parent_path() / "build-win32" / "zelnar-setup-stub.exe"}) {
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return "";
}

// Compression progress callback. For example, done 512 of total 2048 draws " 25%". The leading \r
// redraws one line, which the caller blanks afterwards. With total 0 nothing is drawn, which
// avoids dividing by zero.
int ShowProgress(void*, uint64_t done, uint64_t total) {
  if (total > 0) std::fprintf(stderr, "\rcompressing: %3u%%", static_cast<unsigned>(done * 100 / total));
  return 0;
}

// Argument parsing and validation all finish before any file is read. Then the manifest, stub and
// archive are read, or the archive is compressed. The image is built in memory and written last,
// so no earlier failure touches OUT.exe.
int RunInstaller(int argc, char** argv) {
  std::string out, stub, archive_path, manifest_path;
  std::vector<std::string> paths;
  InstallerOptions options;
  CompressOptions compress;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value and advances i, so the loop does not see that value
    // again as an option or operand.
    const auto value = [&](const char** v) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zelnar-pack installer: %s needs a value\n", arg.c_str());
        return false;
      }
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    uint64_t number = 0;
    // Every value-taking option fetches its value here first, so the branches below can rely on v
    // being set. A missing value ends with exit status 2.
    if (arg == "--stub" || arg == "--archive" || arg == "--server-host" || arg == "--server-ip" || arg == "--port" ||
        arg == "--website-host" || arg == "--website-url" || arg == "--publisher" || arg == "--manifest-sum" ||
        arg == "--manifest" || arg == "--level") {
      if (!value(&v)) return EXIT_USAGE;
    }
    if (arg == "--stub") {
      stub = v;
    } else if (arg == "--archive") {
      archive_path = v;
    } else if (arg == "--server-host") {
      options.server_host = v;
    } else if (arg == "--website-host") {
      options.website_host = v;
    } else if (arg == "--website-url") {
      options.website_url = v;
    } else if (arg == "--publisher") {
      options.publisher = v;
    } else if (arg == "--manifest") {
      manifest_path = v;
    } else if (arg == "--server-ip") {
      if (!ParseIpv4(v, &options.server_ipv4)) {
        std::fprintf(stderr, "zelnar-pack installer: --server-ip '%s' is not a dotted IPv4 address\n", v);
        return EXIT_USAGE;
      }
      options.has_server_ipv4 = true;
    } else if (arg == "--port") {
      // ParseNumber accepts 0, so port 0 is refused separately.
      if (!ParseNumber(v, 65535, &number) || number == 0) {
        std::fprintf(stderr, "zelnar-pack installer: --port '%s' is not a port number (1 to 65535)\n", v);
        return EXIT_USAGE;
      }
      options.has_port = true;
      options.port = static_cast<uint32_t>(number);
    } else if (arg == "--manifest-sum") {
      if (!ParseNumber(v, 0xFFFFFFFFu, &number)) {
        std::fprintf(stderr, "zelnar-pack installer: --manifest-sum '%s' is not a 32-bit number\n", v);
        return EXIT_USAGE;
      }
      options.has_manifest_sum = true;
      options.manifest_sum = static_cast<uint32_t>(number);
    } else if (arg == "--level") {
      // The range comes from COMPRESS_LEVEL_MIN and COMPRESS_LEVEL_MAX, while the message states 1
      // and 5 literally.
      if (!ParseNumber(v, COMPRESS_LEVEL_MAX, &number) || number < COMPRESS_LEVEL_MIN) {
        std::fprintf(stderr, "zelnar-pack installer: --level '%s' is not between 1 and 5\n", v);
        return EXIT_USAGE;
      }
      compress.level = static_cast<int>(number);
    } else if (arg == "--store") {
      compress.store = true;
    } else if (arg == "--solid") {
      compress.solid = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "zelnar-pack installer: unknown option %s\n%s", arg.c_str(), kUsage);
      return EXIT_USAGE;
    } else if (out.empty()) {
      out = arg;
    } else {
      paths.push_back(arg);
    }
  }
  // True when both PATH... and --archive are given, or neither is. For example, "out.exe a/
  // --archive x.rar" fails here.
  if (out.empty() || (paths.empty() == archive_path.empty())) {
    std::fprintf(stderr, "zelnar-pack installer: give OUT.exe and either PATH... or --archive FILE\n%s", kUsage);
    return EXIT_USAGE;
  }
  // Checked before the manifest is read, so a conflicting call fails without touching the file.
  if (!manifest_path.empty() && options.has_manifest_sum) {
    std::fprintf(stderr, "zelnar-pack installer: give --manifest or --manifest-sum, not both\n");
    return EXIT_USAGE;
  }
  std::string error;
  if (!ValidateInstallerOptions(options, &error)) {
    std::fprintf(stderr, "zelnar-pack installer: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  // The stub is searched for only when --stub was not given.
  if (stub.empty()) stub = DefaultStub();
  if (stub.empty()) {
    std::fprintf(stderr, "zelnar-pack installer: no stub found; give --stub FILE (build-win32/zelnar-setup-stub.exe)\n");
    return EXIT_USAGE;
  }

  if (!manifest_path.empty()) {
    std::vector<uint8_t> manifest;
    if (!ReadWholeFile(manifest_path, &manifest, &error)) {
      std::fprintf(stderr, "zelnar-pack installer: %s\n", error.c_str());
      return EXIT_INPUT;
    }
    // The limit matches the int32_t length that ManifestSum takes.
    if (manifest.size() > 0x7FFFFFFF) {
      std::fprintf(stderr, "zelnar-pack installer: %s: too large for a manifest\n", manifest_path.c_str());
      return EXIT_INPUT;
    }
    options.has_manifest_sum = true;
    options.manifest_sum =
        ManifestSum(reinterpret_cast<const char*>(manifest.data()), static_cast<int32_t>(manifest.size()));
  }

  std::vector<uint8_t> stub_bytes;
  if (!ReadWholeFile(stub, &stub_bytes, &error)) {
    std::fprintf(stderr, "zelnar-pack installer: %s\n", error.c_str());
    return EXIT_INPUT;
  }

  std::vector<uint8_t> archive;
  if (!archive_path.empty()) {
    if (!ReadWholeFile(archive_path, &archive, &error)) {
      std::fprintf(stderr, "zelnar-pack installer: %s\n", error.c_str());
      return EXIT_INPUT;
    }
    // A ready archive is checked here only for the marker; its contents are not inspected.
    if (!HasArchiveMarker(archive.data(), archive.size())) {
      std::fprintf(stderr, "zelnar-pack installer: %s: not a RAR archive\n", archive_path.c_str());
      return EXIT_INPUT;
    }
  } else {
    std::vector<ArchiveEntry> entries;
    if (!CollectTree(paths, &entries, &error)) {
      std::fprintf(stderr, "zelnar-pack installer: %s\n", error.c_str());
      return EXIT_INPUT;
    }
    // Progress is drawn only when stderr is a terminal, so logs stay free of carriage-return
    // lines.
    const bool terminal = isatty(fileno(stderr)) != 0;  // no progress noise in logs
    if (terminal) compress.progress = ShowProgress;
    CompressResult result = CompressEntries(entries, compress);
    // Overwrites the progress line with 20 spaces between carriage returns. The longest progress
    // text, "compressing: 100%", is 17 characters, so it is fully blanked.
    if (terminal) std::fprintf(stderr, "\r%20s\r", "");
    if (!result.ok) {
      std::fprintf(stderr, "zelnar-pack installer: %s\n", result.error.c_str());
      return EXIT_INPUT;
    }
    archive = std::move(result.archive);
  }

  std::vector<uint8_t> image;
  InstallerImageInfo info{};
  if (!BuildInstallerImage(stub_bytes, archive, options, &image, &info, &error)) {
    // An error whose text starts with "the archive" is charged to the archive path, or to the word
    // "archive" when it was compressed from PATH... Any other error is charged to the stub.
    const bool archive_problem = error.rfind("the archive", 0) == 0;
    std::fprintf(stderr, "zelnar-pack installer: %s: %s\n", archive_problem ? (archive_path.empty() ? "archive" : archive_path.c_str()) : stub.c_str(),
                 error.c_str());
    return EXIT_INPUT;
  }
  if (!ReplaceFileWithBytes(out, image, &error)) {
    std::fprintf(stderr, "zelnar-pack installer: %s\n", error.c_str());
    return EXIT_OUTPUT;
  }
  std::printf("%s: %zu bytes\n", out.c_str(), image.size());
  // The section size can exceed the archive's length by the zero padding added when the section is
  // built.
  std::printf("  archive section _RAR_ at offset 0x%X, %u bytes (archive %zu bytes and zero padding)\n",
              info.archive_offset, info.archive_size, archive.size());
  std::printf("  archive sum 0x%08X (%u)\n", info.archive_sum, info.archive_sum);
  if (options.has_manifest_sum) {
    std::printf("  manifest sum 0x%08X (%u)\n", options.manifest_sum, options.manifest_sum);
  }
  return EXIT_OK;
}

const Registration kRegistration({"installer", "build the finished installer from a stub and a mod", kUsage,
                                  RunInstaller});

}  // namespace
