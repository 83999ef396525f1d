// The legend module: lists the visible maps in a corner of the view.
function legend(maps) {
    return maps.filter(function (m) { return m.visible; }).map(function (m) { return m.name; });
}
