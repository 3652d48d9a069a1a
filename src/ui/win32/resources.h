#pragma once
// Resource numbers of the pictures built into qrv750-upload.exe.
#define QRV_ICON 1
#define QRV_BMP_LOGO 101
#define QRV_BMP_START 102
#define QRV_BMP_FILE 103
#define QRV_BMP_BACK 104
#define QRV_BMP_CLOSE 105
#define QRV_BMP_OK 106
