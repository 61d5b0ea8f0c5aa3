unit Orders;

interface

const
  MaxOrders = 100;
  Title = 'Orders';

type
  TOrder = record
    No: Integer;
    Amount: Currency;
  end;

var
  Count: Integer;
  Last: TOrder;

procedure AddOrder(const O: TOrder);
function Total: Currency;

implementation

procedure AddOrder(const O: TOrder);
begin
  Inc(Count);
  Last := O;
end;

function Total: Currency;
begin
  Result := Last.Amount * Count;
end;

end.
