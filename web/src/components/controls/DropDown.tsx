import { ChevronDown } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';

export interface MenuItem {
  key: string;
  label: ReactNode;
  onSelect: () => void;
}

export type MenuAlign = 'left' | 'right';
export type MenuDirection = 'down' | 'up';

export interface DropDownProps {
  trigger: ReactNode;
  items: readonly MenuItem[];
  align?: MenuAlign;
  direction?: MenuDirection;
  /** Closes the menu and takes no clicks. */
  disabled?: boolean;
}

export interface ButtonRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
}

export interface MenuPlacement {
  direction: MenuDirection;
  maxHeight: number;
  minWidth: number;
  left?: number;
  right?: number;
  top?: number;
  bottom?: number;
}

const gap = 4;
const margin = 8;
const minHeight = 160;
const minWidth = 192;

/** Where the menu goes for a button at `rect` in a viewport of the given size. */
export function placeMenu(
  rect: ButtonRect,
  viewport: { width: number; height: number },
  align: MenuAlign,
  requested: MenuDirection,
): MenuPlacement {
  const above = rect.top - gap - margin;
  const below = viewport.height - rect.bottom - gap - margin;
  let direction = requested;
  const wanted = requested === 'up' ? above : below;
  const other = requested === 'up' ? below : above;
  if (wanted < minHeight && other > wanted) direction = requested === 'up' ? 'down' : 'up';
  const space = direction === 'up' ? above : below;
  const placement: MenuPlacement = {
    direction,
    maxHeight: Math.round(Math.max(minHeight, space)),
    minWidth: Math.max(rect.width, minWidth),
  };
  if (align === 'right') placement.right = Math.round(viewport.width - rect.right);
  else placement.left = Math.round(rect.left);
  if (direction === 'up') placement.bottom = Math.round(viewport.height - rect.top + gap);
  else placement.top = Math.round(rect.bottom + gap);
  return placement;
}

function menuItems(menu: HTMLElement | null): HTMLButtonElement[] {
  return menu ? Array.from(menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')) : [];
}

export function DropDown({ trigger, items, align = 'left', direction = 'down', disabled = false }: DropDownProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  // The item that takes the focus once the open menu is placed and visible: first or last.
  const focusOnOpen = useRef<'first' | 'last' | null>(null);
  const menuId = useId();

  const openMenu = (focus: 'first' | 'last') => {
    focusOnOpen.current = focus;
    setPlacement(null);
    setOpen(true);
  };
  const closeToButton = useCallback(() => {
    setOpen(false);
    buttonRef.current?.focus();
  }, []);

  const place = useCallback(() => {
    const button = buttonRef.current;
    if (!button) return;
    const r = button.getBoundingClientRect();
    setPlacement(
      placeMenu(
        { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width },
        { width: window.innerWidth, height: window.innerHeight },
        align,
        direction,
      ),
    );
  }, [align, direction]);

  // A menu left open would still act.
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  // Placed before the menu is first drawn, and again when its items change.
  useLayoutEffect(() => {
    if (open) place();
  }, [open, place, items.length]);

  // A hidden element takes no focus: the first item gets it once the menu has its place.
  useEffect(() => {
    if (!open || !placement || !focusOnOpen.current) return;
    const buttons = menuItems(menuRef.current);
    (focusOnOpen.current === 'first' ? buttons[0] : buttons[buttons.length - 1])?.focus();
    focusOnOpen.current = null;
  }, [open, placement]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (buttonRef.current?.contains(target) || menuRef.current?.contains(target))) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' || event.key === 'Tab') {
        // Tab would otherwise leave for whatever follows the menu at the end of the document.
        event.preventDefault();
        closeToButton();
        return;
      }
      const buttons = menuItems(menuRef.current);
      if (buttons.length === 0) return;
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      let next: number;
      if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % buttons.length;
      else if (event.key === 'ArrowUp') next = at < 0 ? buttons.length - 1 : (at - 1 + buttons.length) % buttons.length;
      else if (event.key === 'Home') next = 0;
      else if (event.key === 'End') next = buttons.length - 1;
      else return;
      event.preventDefault();
      buttons[next]!.focus();
    };
    document.addEventListener('mousedown', onPointerDown);
    document.addEventListener('keydown', onKey);
    window.addEventListener('resize', place);
    // Capture: a scroll of any inner box moves the button too.
    window.addEventListener('scroll', place, true);
    return () => {
      document.removeEventListener('mousedown', onPointerDown);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place, closeToButton]);

  const style: CSSProperties = placement
    ? {
        position: 'fixed',
        left: placement.left,
        right: placement.right,
        top: placement.top,
        bottom: placement.bottom,
        maxHeight: placement.maxHeight,
        minWidth: placement.minWidth,
      }
    : { position: 'fixed', visibility: 'hidden', left: 0, top: 0 };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="btn-secondary"
        aria-haspopup="menu"
        disabled={disabled}
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => {
          if (open) setOpen(false);
          else openMenu('first');
        }}
        onKeyDown={(event) => {
          if (open || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
          event.preventDefault();
          openMenu(event.key === 'ArrowDown' ? 'first' : 'last');
        }}
      >
        {trigger}
        <ChevronDown aria-hidden className="h-4 w-4 text-text-muted" />
      </button>
      {open &&
        createPortal(
          <div
            ref={menuRef}
            id={menuId}
            role="menu"
            data-direction={placement?.direction}
            style={style}
            className="z-50 overflow-y-auto rounded-md border border-border bg-surface py-1 shadow-lg"
          >
            {items.map((item) => (
              <button
                key={item.key}
                type="button"
                role="menuitem"
                // Reached with the arrow keys, not with Tab.
                tabIndex={-1}
                className="block w-full px-3 py-1.5 text-start text-sm whitespace-nowrap text-text hover:bg-gray-50"
                onClick={() => {
                  closeToButton();
                  item.onSelect();
                }}
              >
                {item.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
