/* A stand-in Quorix for the binding and build tests: every export under its
   underscore name only; with FAKE_QUORIX_LACKS_UNLOCK without
   "Quorix_RSA_Unlock" under either name; with FAKE_QUORIX_SK_MAP_FAILS an SK
   map generator whose self-test fails (it leaves a map and answers 18); with
   FAKE_QUORIX_VERSION_FAILS a version query that answers 0. */
int _Get_Quorix_Version(int version[4]) {
#ifdef FAKE_QUORIX_VERSION_FAILS
    (void)version;
    return 0;
#endif
    version[0] = 9;
    version[1] = 8;
    version[2] = 7;
    version[3] = 6;
    return 1;
}
int _Get_Quorix_Project_Name(char* buffer, int* length) {
    (void)buffer;
    *length = 0;
    return 1;
}
int _Quorix_Decrypt_Frame_Image(const char* path) {
    (void)path;
    return 0;
}
int _Quorix_Verify_ISP(const unsigned char* isp) {
    (void)isp;
    return 0;
}
int _Quorix_RSA_ISP(unsigned char* image, unsigned length, const char* pem, int pemLength) {
    (void)image, (void)length, (void)pem, (void)pemLength;
    return 0;
}
#ifndef FAKE_QUORIX_LACKS_UNLOCK
int _Quorix_RSA_Unlock(unsigned char* buffer, const char* pem, int pemLength) {
    (void)buffer, (void)pem, (void)pemLength;
    return 0;
}
#endif
int _Quorix_Gen_SK_MAP(unsigned char* map, const char* pem, int pemLength) {
    (void)pem, (void)pemLength;
#ifdef FAKE_QUORIX_SK_MAP_FAILS
    for (int i = 0; i < 4096; ++i) map[i] = (unsigned char)(i * 7);
    return 18;
#else
    (void)map;
    return 0;
#endif
}
