/* segshare: System V style shared memory for every process that loads
 * libsegshare.so. Each call returns a negative error number on failure (shmdt: -1):
 * -2 no such key, -12 out of memory, -13 permission denied, -14 bad address,
 * -17 already exists, -22 invalid argument, -28 no free slot, -43 identifier removed.
 * Every process that loads the library sees the same segments, each mapped at the
 * same address in all of them. */
#ifndef SEGSHARE_H
#define SEGSHARE_H

#ifdef __cplusplus
extern "C" {
#endif

#define SEGSHARE_IPC_CREAT 0x200
#define SEGSHARE_IPC_EXCL 0x400
#define SEGSHARE_SHM_RDONLY 0x1000

#define SEGSHARE_IPC_RMID 0
#define SEGSHARE_IPC_SET 1
#define SEGSHARE_IPC_STAT 2
#define SEGSHARE_IPC_INFO 3
#define SEGSHARE_SHM_STAT 13
#define SEGSHARE_SHM_INFO 14

/* A new or existing segment of `size` bytes for `key` (0: always a new one). */
int shmget(int key, int size, int flags);
/* The segment's base address; `address` must be null. Errors as negative values. */
void* shmat(int id, const void* address, int flags);
/* Detaches the segment holding `address` (its end included): 0, or -1. */
int shmdt(const void* address);
/* IPC_STAT and SHM_STAT fill a 56-byte status record, IPC_INFO a 20-byte one. */
int shmctl(int id, int command, void* record);

#ifdef __cplusplus
}
#endif

#endif
