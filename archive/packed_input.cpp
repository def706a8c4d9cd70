// The decoder's only source of packed data: bounded by what is left of the entry.
#include "archive/extraction.h"

int32_t ReadPackedData(ExtractionContext* context, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int32_t wanted = count < context->packed_left ? count : context->packed_left;
  if (wanted <= 0) return 0;
  const int32_t got = ReadCounted(&context->reader, buffer, wanted);
  context->packed_left -= got;
  return got;
}
