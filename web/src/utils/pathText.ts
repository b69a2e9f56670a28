// Paths arrive as the back end writes them: each byte of a file name that is not valid UTF-8 is
// the lone surrogate U+DC80 + byte. The page keeps such texts as they are, and sends them back
// unchanged, so that they name the same bytes on the disk.

// With the u flag a class of surrogates matches only the lone ones, never half of a pair.
const loneSurrogate = /[\uD800-\uDFFF]/gu;
const escapedByteOrLone = /([\uDC80-\uDCFF])|[\uD800-\uDFFF]/gu;

/** The text as it is shown: a byte that was not UTF-8 becomes U+FFFD. */
export function shownText(text: string): string {
  return text.replace(loneSurrogate, '\uFFFD');
}

/**
 * The path as one URL component: an escaped byte becomes that byte's %XX, everything else its
 * UTF-8 percent-escapes, so that a reader who decodes escapes to bytes meets the file's own name.
 */
export function pathUrlComponent(path: string): string {
  let out = '';
  let from = 0;
  for (const match of path.matchAll(escapedByteOrLone)) {
    out += encodeURIComponent(path.slice(from, match.index));
    const unit = match[0].charCodeAt(0);
    // Any other lone surrogate does not come from a file name; it stands for U+FFFD.
    out += match[1] ? '%' + (unit - 0xdc00).toString(16).toUpperCase().padStart(2, '0') : '%EF%BF%BD';
    from = match.index + match[0].length;
  }
  return out + encodeURIComponent(path.slice(from));
}

// The shell reads a lone U+DC80..U+DCFF as the byte it stands for, and no other lone surrogate.
const unreadableByShell = /[\uD800-\uDC7F\uDD00-\uDFFF]/u;

/** The first lone surrogate of `text` that names no byte, or null when the shell reads the text back. */
export function unsendableUnit(text: string): number | null {
  const match = unreadableByShell.exec(text);
  return match ? match[0].charCodeAt(0) : null;
}
