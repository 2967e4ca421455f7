/** The page's own version, independent of the program's (the manifest's) version. */
export const APP_VERSION = "1.0.0";
