// OPL FM chip at ports 0x388 and 0x389.
#pragma once
void opl_chip_init();
