// ESLint for the page's sources. It only parses (no type-aware rules): the page's own TypeScript 7 type-checks.
// Run from page/ with --config lint/eslint.config.mjs, so paths below are relative to page/.
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  globalIgnores(["dist/**", "e2e/out/**", "**/node_modules/**"]),
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    languageOptions: { globals: globals.browser },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // `x != null` is the idiom for "neither null nor undefined".
      eqeqeq: ["error", "always", { null: "ignore" }],
    },
  },
  {
    files: ["*.config.ts", "lint/*.mjs"],
    languageOptions: { globals: globals.node },
  },
  {
    // Node scripts whose page.evaluate callbacks run in the browser.
    files: ["e2e/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
