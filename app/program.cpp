/*
 * Creates the Program on the heap, giving null when memory runs out.
 */
#include "app/program.h"

#include <new>

Program* create_program() { return new (std::nothrow) Program; }
