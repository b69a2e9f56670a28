import { describe, expect, it } from 'vitest';

describe('start-up with a stored choice', () => {
  it('opens in the stored language, whatever the system says', async () => {
    window.localStorage.setItem('pel-ui-language', 'fr');
    const { default: i18n } = await import('./i18n');
    expect(i18n.language).toBe('fr');
    expect(document.documentElement.getAttribute('lang')).toBe('fr');
    // The system query (en-US here) runs after start and must not replace the choice.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(i18n.language).toBe('fr');
  });
});
