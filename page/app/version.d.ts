/** The product's version, written in at build time (vite.config.ts) from package.json. */
declare const __APP_VERSION__: string;
