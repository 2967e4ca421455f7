// Stand-ins until the application root and the overlay view exist.
export function BootScreen() {
  return (
    <main className="tv-boot">
      <h1>Tovrin Vyre</h1>
      <p>Загрузка…</p>
    </main>
  );
}

export function OverlayRoot() {
  return <div className="tv-overlay-root" />;
}
