#include "conversion/conversion_run.h"

int main()
{
    return run_conversion();
}
