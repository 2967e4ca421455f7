// A voice room's label: its own name is shown as it is; a room without one is a call, a word
// of the page that the translator handles on its own, never glued to a number.
export function RoomName({ name }: { name: string | null | undefined }) {
  return name ? <span data-i18n-skip="">{name}</span> : <>Звонок</>;
}
