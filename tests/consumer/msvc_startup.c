/* The entry of a console program, as the MSVC runtime's mainCRTStartup gives
 * it: for the consumer built with clang-cl and lld-link without the MSVC
 * runtime's static part, msvcrt.dll's __getmainargs supplies the arguments. */
int main(int argc, char** argv);
int __getmainargs(int* argc, char*** argv, char*** env, int expand_wildcards, int* startup_info);
void exit(int status);

int mainCRTStartup(void) {
    int argc = 0;
    int startup_info = 0;
    char** argv = 0;
    char** env = 0;
    __getmainargs(&argc, &argv, &env, 0, &startup_info);
    exit(main(argc, argv));
    return 0;
}
