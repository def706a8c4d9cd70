// Stored-entry zip writer: local header and data per entry, then the central
// directory and its end record. No data descriptors, no extra fields, no zip64:
// the sample packages stay far below 4 GiB and 65535 entries.
#include "packer/zip_writer.h"

#include "packer/byte_order.h"
#include "packer/crc32.h"

void ZipAddStored(ZipWriter* zip, const std::string& name, const std::vector<uint8_t>& data) {
  ZipCentralEntry entry{name, Crc32(data.data(), data.size()), static_cast<uint32_t>(data.size()),
                        static_cast<uint32_t>(zip->bytes.size())};
  std::vector<uint8_t>& out = zip->bytes;
  Put32(&out, 0x04034B50);
  Put16(&out, 20);  // version needed: 2.0
  Put16(&out, 0);   // flags
  Put16(&out, 0);   // method: stored
  Put16(&out, ZIP_FIXED_TIME);
  Put16(&out, ZIP_FIXED_DATE);
  Put32(&out, entry.crc);
  Put32(&out, entry.size);
  Put32(&out, entry.size);
  Put16(&out, static_cast<uint32_t>(name.size()));
  Put16(&out, 0);  // extra field length
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), data.begin(), data.end());
  zip->central.push_back(entry);
}

std::vector<uint8_t> ZipFinish(ZipWriter* zip) {
  std::vector<uint8_t> out = std::move(zip->bytes);
  const auto directory_offset = static_cast<uint32_t>(out.size());
  for (const ZipCentralEntry& e : zip->central) {
    Put32(&out, 0x02014B50);
    Put16(&out, 20);  // made by: MS-DOS, 2.0
    Put16(&out, 20);  // needed: 2.0
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, ZIP_FIXED_TIME);
    Put16(&out, ZIP_FIXED_DATE);
    Put32(&out, e.crc);
    Put32(&out, e.size);
    Put32(&out, e.size);
    Put16(&out, static_cast<uint32_t>(e.name.size()));
    Put16(&out, 0);  // extra
    Put16(&out, 0);  // comment
    Put16(&out, 0);  // disk
    Put16(&out, 0);  // internal attributes
    Put32(&out, 0);  // external attributes
    Put32(&out, e.local_offset);
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  const auto directory_size = static_cast<uint32_t>(out.size()) - directory_offset;
  Put32(&out, 0x06054B50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint32_t>(zip->central.size()));
  Put16(&out, static_cast<uint32_t>(zip->central.size()));
  Put32(&out, directory_size);
  Put32(&out, directory_offset);
  Put16(&out, 0);
  zip->central.clear();
  zip->bytes.clear();
  return out;
}
