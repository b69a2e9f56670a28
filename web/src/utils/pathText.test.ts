import { describe, expect, it } from 'vitest';
import { pathUrlComponent, shownText } from './pathText';

describe('texts of paths that are not UTF-8', () => {
  it.each([
    ['plain ASCII', '/p/a b.jpg', '/p/a b.jpg', '%2Fp%2Fa%20b.jpg'],
    ['valid UTF-8 and a pair beyond the BMP', '/p/é😀.jpg', '/p/é😀.jpg', '%2Fp%2F%C3%A9%F0%9F%98%80.jpg'],
    ['the byte 0xFF', '/p/x\udcff.jpg', '/p/x\uFFFD.jpg', '%2Fp%2Fx%FF.jpg'],
    ['the bytes 0x80 and 0xC3 in a row', '\udc80\udcc3', '\uFFFD\uFFFD', '%80%C3'],
    ['a real U+FFFD is not a byte', '/p/x\uFFFD.jpg', '/p/x\uFFFD.jpg', '%2Fp%2Fx%EF%BF%BD.jpg'],
    ['a lone high surrogate', 'a\ud83d', 'a\uFFFD', 'a%EF%BF%BD'],
    ['a low surrogate outside the byte range', 'a\udc10', 'a\uFFFD', 'a%EF%BF%BD'],
    ['an escaped byte after the high half of a pair', '\ud83d\ude00\udcff', '😀\uFFFD', '%F0%9F%98%80%FF'],
  ])('%s', (_case, path, shown, component) => {
    expect(shownText(path)).toBe(shown);
    expect(pathUrlComponent(path)).toBe(component);
  });

  it('decodes back to the bytes of the name', () => {
    const bytes = (component: string) =>
      [...component.matchAll(/%([0-9A-F]{2})|(.)/g)].map((m) => (m[1] ? parseInt(m[1], 16) : m[2]!.charCodeAt(0)));
    expect(bytes(pathUrlComponent('x\udcff\udcfe é'))).toEqual([0x78, 0xff, 0xfe, 0x20, 0xc3, 0xa9]);
  });

  it('goes to the back end as the same escapes', () => {
    expect(JSON.stringify({ paths: ['x\udcff.jpg'] })).toBe('{"paths":["x\\udcff.jpg"]}');
    expect(JSON.parse('"x\\udcff.jpg"')).toBe('x\udcff.jpg');
  });
});
