// Whether the standard error stream is a terminal: tools draw progress lines only
// when a person is watching, never into logs or pipes.
#pragma once

bool StderrIsTerminal();
