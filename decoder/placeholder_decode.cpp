// Temporary stand-in until the decoder lands: decodes nothing.
#include "archive/extraction.h"

void DecodeEntry(ExtractionContext* context, uint8_t* window) {
  (void)context;
  (void)window;
}
