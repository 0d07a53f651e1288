import { readFileSync } from "node:fs";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The product's version, shown in the settings view, comes from package.json at build time.
const { version } = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as {
  version: string;
};

// The document asks for the faces its text is set in before any style needs them. A face still
// loading when the page is first laid out sends the engine through its fallback faces (the system's
// sans and serif, in each weight), and they stay loaded in the page's process for good. The second
// family is only a fallback and is not asked for.
function preloadFaces(family: RegExp): Plugin {
  return {
    name: "preload-faces",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const faces = Object.keys(ctx.bundle ?? {})
          .filter((name) => family.test(name))
          .sort();
        return faces.map((name) => ({
          tag: "link",
          attrs: { rel: "preload", href: `/${name}`, as: "font", type: "font/woff2", crossorigin: "" },
          injectTo: "head" as const,
        }));
      },
    },
  };
}

// A later chunk brings no style sheet (one sheet for the page) and nothing is preloaded, so an
// import() has nothing to wait for but itself: Vite's preload wrapper around it is left out.
function plainDynamicImport(): Plugin {
  return {
    name: "plain-dynamic-import",
    apply: "build",
    enforce: "pre",
    load(id) {
      if (id === "\0vite/preload-helper.js") return "export const __vitePreload = (load) => load();";
    },
  };
}

export default defineConfig({
  root: ".",
  plugins: [plainDynamicImport(), preloadFaces(/^assets\/figtree-latin-\d+-normal-[\w-]+\.woff2$/)],
  publicDir: "public",
  define: {
    __APP_VERSION__: JSON.stringify(version),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Terser's extra passes make the compressed script that the host embeds smaller. No
    // property read here has a side effect (nothing reads layout to force it), so unused reads go.
    minify: "terser",
    terserOptions: {
      ecma: 2020,
      module: true,
      // Arrow functions where a function expression never reads `this`: no function here is a
      // constructor but those written as declarations or classes.
      compress: { passes: 4, pure_getters: true, unsafe_arrows: true },
      format: { comments: false },
    },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
  },
  test: {
    environment: "happy-dom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    // Any depth: lint/ has a node_modules of its own.
    exclude: ["**/node_modules/**", "dist/**", "e2e/**"],
  },
});
