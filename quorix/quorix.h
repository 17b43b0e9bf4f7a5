/* The exported surface of libQuorix.so: C linkage, 32-bit int results.
 * Keyed operations answer 0 for success or a status code; the information
 * queries answer 1 for success and 0 for failure. Callers own every buffer. */
#ifndef QUORIX_QUORIX_H
#define QUORIX_QUORIX_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUORIX_EXPORT __attribute__((visibility("default")))

/* Status codes of the keyed operations. 1 and 5 mean something else in
 * _Quorix_Verify_ISP (QVI_*). */
#define QUORIX_DONE 0
#define QUORIX_OPEN_FAILED 1
#define QUORIX_FILE_TOO_LARGE 2
#define QUORIX_HASH_FAILED 3
#define QUORIX_NO_MEMORY 4
#define QUORIX_READ_SHORT 5
#define QUORIX_NO_ISP_BIN 6
#define QUORIX_BAD_SIGNATURE 7
#define QUORIX_CREATE_FAILED 8
#define QUORIX_WRITE_SHORT 9
#define QUORIX_BAD_LAYOUT 10 /* a length, offset or name outside the signed part */
#define QUORIX_SIGN_FAILED 14
#define QUORIX_KEY_FAILED 15
#define QUORIX_BUFFER_FAILED 18
#define QVI_FAIL_HMAC_KEY 1
#define QVI_FAIL_CORE1_HMAC_ISP 5

/* Sizes of the caller's buffers. */
#define QUORIX_ISP_FILE_SIZE 656384
#define QUORIX_UNLOCK_BUFFER_SIZE 1536
#define QUORIX_SK_MAP_SIZE 4096

QUORIX_EXPORT int _Get_Quorix_Version(int version[4]);
QUORIX_EXPORT int _Get_Quorix_Project_Name(char* buffer, int* length);
QUORIX_EXPORT int _Quorix_Decrypt_Frame_Image(const char* packagePath);
QUORIX_EXPORT int _Quorix_Verify_ISP(const unsigned char* ispBin);
QUORIX_EXPORT int _Quorix_RSA_ISP(unsigned char* image, unsigned length, const char* pem,
                                  int pemLength);
QUORIX_EXPORT int _Quorix_RSA_Unlock(unsigned char* buffer, const char* pem, int pemLength);
QUORIX_EXPORT int _Quorix_Gen_SK_MAP(unsigned char* map, const char* pem, int pemLength);
QUORIX_EXPORT int _Get_Quorix_TCG_Status(void);

/* The exports' types, for binding by name. */
typedef int (*Get_Quorix_Version_Fn)(int version[4]);
typedef int (*Get_Quorix_Project_Name_Fn)(char* buffer, int* length);
typedef int (*Quorix_Decrypt_Frame_Image_Fn)(const char* packagePath);
typedef int (*Quorix_Verify_ISP_Fn)(const unsigned char* ispBin);
typedef int (*Quorix_RSA_ISP_Fn)(unsigned char* image, unsigned length, const char* pem,
                                 int pemLength);
typedef int (*Quorix_RSA_Unlock_Fn)(unsigned char* buffer, const char* pem, int pemLength);
typedef int (*Quorix_Gen_SK_MAP_Fn)(unsigned char* map, const char* pem, int pemLength);
typedef int (*Get_Quorix_TCG_Status_Fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORIX_QUORIX_H */
