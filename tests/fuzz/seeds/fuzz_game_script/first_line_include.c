#include <stdio.h>
x = 1;