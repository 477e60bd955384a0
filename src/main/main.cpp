#include "main/app_main.h"

int main() {
  tallowmere::run_program();
}
