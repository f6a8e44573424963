/*
 * Entry point; tolvar::run never returns, so main has no return value to give.
 */
#include "tolvar/shell.hpp"

int main() { tolvar::run(); }
