// @vitest-environment node
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// The page as the shell embeds it: the real production build, made in a temporary folder.
const root = fileURLToPath(new URL('..', import.meta.url));
let outDir: string;
let html: string;
let css: string;
let page: Document;
let assetNames: string[];
let scriptName: string;
let sheetName: string;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'pel-page-'));
  // The test runner's NODE_ENV would otherwise give the libraries' development builds.
  const runnerEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({
      configFile: fileURLToPath(new URL('../vite.config.ts', import.meta.url)),
      root: fileURLToPath(new URL('..', import.meta.url)),
      mode: 'production',
      build: { outDir, emptyOutDir: true },
      logLevel: 'silent',
    });
  } finally {
    process.env.NODE_ENV = runnerEnv;
  }
  html = readFileSync(join(outDir, 'index.html'), 'utf8');
  page = new JSDOM(html).window.document;
  assetNames = readdirSync(join(outDir, 'assets')).sort();
  scriptName = /src="\/assets\/([^"]+\.js)"/.exec(html)?.[1] ?? '';
  sheetName = assetNames.find((name) => name.endsWith('.css')) ?? '';
  css = sheetName ? readFileSync(join(outDir, 'assets', sheetName), 'utf8') : '';
}, 60_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

/** Every style rule of the sheet, through layers, media and supports blocks. */
function styleRules(text: string): CSSStyleRule[] {
  const dom = new JSDOM(`<style>${text}</style>`);
  const found: CSSStyleRule[] = [];
  const walk = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if ('selectorText' in rule) found.push(rule as CSSStyleRule);
      if ('cssRules' in rule) walk((rule as CSSGroupingRule).cssRules);
    }
  };
  walk(dom.window.document.styleSheets[0]!.cssRules);
  return found;
}

function declared(selector: string, property: string): string[] {
  return styleRules(css)
    .filter((rule) => rule.selectorText.split(',').map((s) => s.trim()).includes(selector))
    .map((rule) => rule.style.getPropertyValue(property).trim())
    .filter(Boolean);
}

describe('built page', () => {
  it('holds the page, its hashed scripts and one hashed style sheet, nothing else', () => {
    expect(readdirSync(outDir).sort()).toEqual(['assets', 'index.html']);
    expect(scriptName).toMatch(/^index-[A-Za-z0-9_-]{8}\.js$/);
    expect(sheetName).toMatch(/^index-[A-Za-z0-9_-]{8}\.css$/);
    // Every file is an ordinary one of assets/, which the shell embeds and its policy admits by path.
    expect(assetNames.filter((name) => name.endsWith('.css'))).toEqual([sheetName]);
    for (const name of assetNames) expect(name).toMatch(/^[A-Za-z0-9_-]+-[A-Za-z0-9_-]{8}\.(js|css)$/);
  });

  it('leaves the results and blurry screens out of the first script, in files of their own', () => {
    const text = (name: string) => readFileSync(join(outDir, 'assets', name), 'utf8');
    const first = text(scriptName);
    const later = assetNames.filter((name) => name.endsWith('.js') && name !== scriptName);
    // Test ids that only those screens draw.
    for (const mark of ['groups-area', 'blurry-row']) {
      expect(first).not.toContain(mark);
      expect(later.filter((name) => text(name).includes(mark))).toHaveLength(1);
    }
    // Each later file is asked for by path from the first script, or from another later file.
    for (const name of later) expect(assetNames.some((other) => other !== name && text(other).includes(name))).toBe(true);
  });

  it('carries the English table alone in the first script, each other one in a file named after it', () => {
    const text = (name: string) => readFileSync(join(outDir, 'assets', name), 'utf8');
    const first = text(scriptName);
    const codes = readdirSync(join(root, 'locales')).sort();
    expect(codes).toContain('en');
    const reset = (code: string) =>
      (JSON.parse(readFileSync(join(root, 'locales', code, 'translation.json'), 'utf8')) as {
        sources: { resetDefaults: string };
      }).sources.resetDefaults;
    expect(first).toContain(reset('en'));
    for (const code of codes.filter((c) => c !== 'en')) {
      const own = assetNames.filter((name) => new RegExp(`^table-${code}-[A-Za-z0-9_-]{8}\\.js$`).test(name));
      expect(own, code).toHaveLength(1);
      expect(text(own[0]!), code).toContain(reset(code));
      expect(first, code).not.toContain(reset(code));
      expect(first, code).toContain(own[0]);
    }
  });

  it('is an English document titled Pelisto with an empty mount point', () => {
    expect(html.startsWith('<!doctype html>')).toBe(true);
    expect(page.documentElement.getAttribute('lang')).toBe('en');
    expect(page.querySelector('meta[charset]')?.getAttribute('charset')).toBe('UTF-8');
    expect(page.querySelector('meta[name=viewport]')?.getAttribute('content')).toBe(
      'width=device-width, initial-scale=1.0',
    );
    expect(page.title).toBe('Pelisto');
    expect(page.body.children).toHaveLength(1);
    expect(page.body.firstElementChild?.id).toBe('root');
    expect(page.getElementById('root')?.childNodes).toHaveLength(0);
  });

  it('loads its script and style sheet from /assets/ and has no inline script', () => {
    const scripts = Array.from(page.querySelectorAll('script'));
    expect(scripts).toHaveLength(1);
    const script = scripts[0]!;
    expect(script.getAttribute('type')).toBe('module');
    expect(script.hasAttribute('crossorigin')).toBe(true);
    expect(script.getAttribute('src')).toBe(`/assets/${scriptName}`);
    expect(script.textContent).toBe('');

    const sheets = Array.from(page.querySelectorAll('link[rel=stylesheet]'));
    expect(sheets).toHaveLength(1);
    expect(sheets[0]!.hasAttribute('crossorigin')).toBe(true);
    expect(sheets[0]!.getAttribute('href')).toBe(`/assets/${sheetName}`);

    expect(page.querySelectorAll('style, [style]')).toHaveLength(0);
    expect(Array.from(page.querySelectorAll('*')).flatMap((e) => e.getAttributeNames()).filter((a) => a.startsWith('on'))).toEqual([]);
  });

  it('loads nothing from outside: no remote reference, no font file, no import', () => {
    expect(html).not.toMatch(/(https?:)?\/\/[a-z]/i);
    expect(css).not.toMatch(/url\(|@import|@font-face/);
  });

  it.each([
    ['--color-background', '#f5f7fa'],
    ['--color-surface', '#fff'],
    ['--color-text', '#1e2530'],
    ['--color-text-muted', '#5b6573'],
    ['--color-accent', '#2563eb'],
    ['--color-accent-hover', '#1d4ed8'],
    ['--color-border', '#dde3ea'],
  ])('defines %s as %s on the document root', (token, value) => {
    expect(declared(':root', token)).toEqual([value]);
  });

  it('lays the document out to the window with the theme behind it', () => {
    for (const selector of ['html', 'body', '#root']) {
      expect(declared(selector, 'height')).toContain('100%');
      expect(declared(selector, 'margin')).toContain('0px');
    }
    expect(declared('body', 'background-color')).toEqual(['var(--color-background)']);
    expect(declared('body', 'color')).toEqual(['var(--color-text)']);
    expect(declared('body', 'font-family')).toEqual(['var(--font-sans)']);
    expect(declared(':root', '--font-sans')).toEqual([
      'Inter, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
    ]);
    // The frame's own classes must reach the sheet, or the screens would push the page into a scroll bar.
    expect(declared('.min-h-0', 'min-height')).toEqual(['0']);
  });

  it('looks the same under a dark system colour scheme', () => {
    expect(css).not.toMatch(/prefers-color-scheme/);
    expect(declared(':root', 'color-scheme')).toEqual(['light']);
  });
});
