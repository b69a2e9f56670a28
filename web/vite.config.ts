import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

// The native build embeds this folder; it sits beside the native project, outside web/.
export const outDir = fileURLToPath(new URL('../dist-web', import.meta.url));

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: '/',
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    // The shell's content-security policy lists the hashes of script files only, and the
    // page loads nothing from elsewhere: no inline scripts, no data-URL assets.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rollupOptions: {
      output: {
        // A translation table's file is named after its language, not after "translation.json".
        chunkFileNames: (chunk) => {
          const code = /\/locales\/([^/]+)\/translation\.json$/.exec(chunk.facadeModuleId ?? '')?.[1];
          return code ? `assets/table-${code}-[hash].js` : 'assets/[name]-[hash].js';
        },
      },
    },
  },
  // The development window loads the page from this port.
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // The machine is shared with native builds.
    maxWorkers: 2,
  },
});
