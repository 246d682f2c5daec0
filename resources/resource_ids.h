#pragma once
// Resource ids shared by velmor.rc and the Windows platform.
#define IDI_VELMOR 100
