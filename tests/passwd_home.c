/* The preloaded lookup of scripts/user-data-check, for a machine where it cannot give a program a
 * private mount namespace: with this library in LD_PRELOAD, every entry of the password database
 * for the process's own user, whichever call asks for it (getpwuid, getpwnam and their reentrant
 * forms), names the folder in TARKEL_PASSWD_HOME as the user's home. A program that finds the
 * user's home past HOME (HOME unset, or the database asked directly, as some libraries do) then
 * writes into the check's sentinel folder, where the check sees the write, instead of into the
 * user's own home. Without TARKEL_PASSWD_HOME every entry is as the database gives it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pwd.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Read once as the library loads, before the program can change its environment. */
static char* sentinel_home;

__attribute__((constructor)) static void read_sentinel_home(void) {
    const char* given = getenv("TARKEL_PASSWD_HOME");
    if (given && *given) sentinel_home = strdup(given);
}

static struct passwd* mend(struct passwd* entry) {
    if (entry && sentinel_home && entry->pw_uid == getuid()) entry->pw_dir = sentinel_home;
    return entry;
}

struct passwd* getpwuid(uid_t uid) {
    static struct passwd* (*next)(uid_t);
    if (!next) next = (struct passwd * (*)(uid_t)) dlsym(RTLD_NEXT, "getpwuid");
    return mend(next(uid));
}

struct passwd* getpwnam(const char* name) {
    static struct passwd* (*next)(const char*);
    if (!next) next = (struct passwd * (*)(const char*)) dlsym(RTLD_NEXT, "getpwnam");
    return mend(next(name));
}

int getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size, struct passwd** result) {
    static int (*next)(uid_t, struct passwd*, char*, size_t, struct passwd**);
    if (!next) next = (int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**))dlsym(RTLD_NEXT, "getpwuid_r");
    const int error = next(uid, entry, buffer, size, result);
    if (error == 0) mend(*result);
    return error;
}

int getpwnam_r(const char* name, struct passwd* entry, char* buffer, size_t size, struct passwd** result) {
    static int (*next)(const char*, struct passwd*, char*, size_t, struct passwd**);
    if (!next)
        next = (int (*)(const char*, struct passwd*, char*, size_t, struct passwd**))dlsym(RTLD_NEXT, "getpwnam_r");
    const int error = next(name, entry, buffer, size, result);
    if (error == 0) mend(*result);
    return error;
}
